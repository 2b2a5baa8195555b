mov a, 2
mov dh, 8
mov dl, 9
int 16
mov a, 10
mov b, 65
int 16
hlt
