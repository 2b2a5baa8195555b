wait: IN A, 3DAh   ; Z = 1, пока порт отвечает 0
      JZ wait
