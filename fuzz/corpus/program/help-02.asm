; Сумма чисел от 1 до 10: в A получится 55
       MOV A, 0
       MOV C, 10
again: ADD A, C
       LOOP again
       HLT
