; Мигающая точка: пауза 0,3 секунды между сменами
blink: NOT [0]
       MOV A, 134
       MOV C, 30
       INT 21
       JP blink
