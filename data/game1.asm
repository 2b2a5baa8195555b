; Игра "Поймай бабочку".
; Герой (буква Ж) ходит стрелками, бабочка (буква Б) летает сама.
; Встаньте героем на клетку бабочки - она поймана, и прилетает новая.
; Число пойманных бабочек - в ячейке 904 и внизу справа на экране.
; Ползунок скорости - на максимум. Esc - конец игры.
; Ячейки: 900, 901 - столбец и строка героя; 902, 903 - бабочки;
; 904 - поймано; 905 - счётчик кадров; 906 - клавиша, нажатая после
; прошлого кадра; 907 - случайное число; 908..911 - клетки счёта;
; 912 - клавиша, которую держали в прошлом кадре.
        MOV [900], 0
        MOV [901], 0
        MOV [902], 6
        MOV [903], 5
        MOV [904], 0
        MOV [905], 0
        MOV [906], 0
        MOV [907], 77
        MOV [908], 8
        MOV [909], 8
        MOV [910], 9
        MOV [911], 8
        MOV [912], 0
; Ждём, пока экран перерисуется, и запоминаем новое нажатие.
wait:   INT 22
        CMP A, [912]
        JZ nokey
        MOV [906], A
nokey:  IN A, 3DAh
        JZ wait
; Герой: 37 - влево, 38 - вверх, 39 - вправо, 40 - вниз.
        INT 22
        MOV [912], A
        MOV A, [906]
        MOV [906], 0
        CMP A, 0
        JNZ keys
        MOV A, [912]
keys:   CMP A, 27
        JZ stop
        CMP A, 37
        JZ left
        CMP A, 38
        JZ up
        CMP A, 39
        JZ right
        CMP A, 40
        JNZ fly
        ADD [901], 1
        CMP [901], 8
        JNZ fly
        MOV [901], 0
        JP fly
up:     SUB [901], 1
        JNC fly
        MOV [901], 7
        JP fly
right:  ADD [900], 1
        CMP [900], 10
        JNZ fly
        MOV [900], 0
        JP fly
left:   SUB [900], 1
        JNC fly
        MOV [900], 9
; Бабочка перелетает на соседнюю клетку раз в три кадра.
fly:    ADD [905], 1
        CMP [905], 3
        JC catch
        MOV [905], 0
        CALL rand
        DIV A, 64
        CMP A, 1
        JC bright
        JZ bleft
        CMP A, 2
        JZ bdown
        SUB [903], 1
        JNC catch
        MOV [903], 7
        JP catch
bdown:  ADD [903], 1
        CMP [903], 8
        JNZ catch
        MOV [903], 0
        JP catch
bright: ADD [902], 1
        CMP [902], 10
        JNZ catch
        MOV [902], 0
        JP catch
bleft:  SUB [902], 1
        JNC catch
        MOV [902], 9
; Герой и бабочка в одной клетке: поймана, новая - в другом месте.
catch:  MOV A, [900]
        CMP A, [902]
        JNZ draw
        MOV A, [901]
        CMP A, [903]
        JNZ draw
        ADD [904], 1
place:  CALL rand
        DIV A, 26
        MOV [902], A
        CALL rand
        DIV A, 32
        MOV [903], A
        MOV A, [900]
        CMP A, [902]
        JNZ draw
        MOV A, [901]
        CMP A, [903]
        JZ place
; Рисуем кадр: герой, бабочка и счёт.
draw:   MOV A, 0
        INT 16
        MOV D, [900]
        MOV B, 198      ; герой - буква Ж
        CALL letter
        MOV D, [902]
        MOV B, 193      ; бабочка - буква Б
        CALL letter
        MOV D, [908]
        MOV B, [904]
        DIV B, 10
        ADD B, 48
        CALL letter
        MOV D, [910]
        MOV B, [904]
        MOD B, 10
        ADD B, 48
        CALL letter
        JP wait
; Буква с кодом B в клетке D (младший байт - столбец, старший - строка).
letter: MOV A, 2
        INT 16
        MOV A, 10
        INT 16
        RET
; Следующее случайное число в A и в ячейке 907.
rand:   MOV A, [907]
        MUL A, 5
        ADD A, 3
        MOV [907], A
        RET
stop:   HLT
