      MOV [900], 207
      MOV [901], 208
      MOV D, 2
next: MOV A, 2
      INT 16
      MOV B, [D+898]
      MOV A, 10
      INT 16
      ADD D, 1
      CMP D, 8
      JNZ next
      MOV C, 8
      MOV B, 0
line: MOV [B+121], 255
      ADD B, 1
      LOOP line
      HLT
