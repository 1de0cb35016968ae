%define f(x) x+1
%define g f
%define cat(a,b) a %+ b
x equ 1
%define x x+1
  db cat(1, 2), x, x %+ 3, g(2)
%macro j 1-*
  j%-1 %%skip
  db %{2:-1}
%%skip:
%endmacro
  j z, 5
%push outer
%ifctx outer
%stacksize small
%assign %$localsize 0
%arg a:word
%local b:word
  mov ax, [a]
  mov [b], ax
%endif
%iftoken %$localsize
%line 20+2
%endif
%pop
