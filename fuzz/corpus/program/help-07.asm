; Буква «Ж» (код 198) в четвёртом столбце третьей строки
MOV A, 2
MOV DH, 2
MOV DL, 3
INT 16
MOV A, 10
MOV B, 198
INT 16
HLT
