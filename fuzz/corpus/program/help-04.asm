; Подпрограмма, которая удваивает A: в конце A = 12
        MOV A, 3
        CALL double
        CALL double
        HLT
double: ADD A, A
        RET
