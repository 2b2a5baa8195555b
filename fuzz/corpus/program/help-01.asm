; Сложить 5 и 7: результат 12 в регистре A
MOV A, 5
MOV B, 7
ADD A, B
HLT
