; Герой ходит стрелками.
        MOV [900], 0
wait:   INT 22
        CMP A, 37
        JNZ wait
        MOV [900], A
        JP wait
