; Ждать пробела, потом зажечь верхнюю строку экрана
wait: INT 22
      CMP A, 32
      JNZ wait
      MOV B, 0
fill: MOV [B], 255
      ADD B, 1
      CMP B, 10
      JNZ fill
      HLT
