; Большее из двух чисел — в A
      MOV A, 17
      MOV B, 42
      CMP A, B
      JNC done     ; A >= B — уже всё
      MOV A, B
done: HLT
