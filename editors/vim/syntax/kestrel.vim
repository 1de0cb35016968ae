" Vim syntax file
" Language: kestrel 8086 assembly
" Generated from the assembler's tables by `cmake --build build --target editor-files`: do not edit.

if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

" Everything outside quotes reads in any case; label names hold dots.
syn case ignore
syn iskeyword @,48-57,_,.

syn match kestrelComment ";.*$" contains=@Spell

syn keyword kestrelMnemonic AAA AAD AAM AAS ADC ADD AND CALL CBW CLC CLD CLI CMC CMP CMPSB CMPSW CWD
syn keyword kestrelMnemonic DAA DAS DEC DIV HLT IDIV IMUL IN INC INT INT3 INTO IRET JA JB JBE JC
syn keyword kestrelMnemonic JCXZ JE JG JGE JL JLE JMP JNB JNC JNE JNO JNS JNZ JO JPE JPO JS JZ LAHF
syn keyword kestrelMnemonic LDS LEA LES LOCK LODSB LODSW LOOP LOOPE LOOPNE LOOPNZ LOOPZ MOV MOVSB
syn keyword kestrelMnemonic MOVSW MUL NEG NOP NOT OR OUT POP POPF PUSH PUSHF RCL RCR REP REPE REPNE
syn keyword kestrelMnemonic REPNZ REPZ RET RETF ROL ROR SAHF SAR SBB SCASB SCASW SHL SHR STC STD STI
syn keyword kestrelMnemonic STOSB STOSW SUB TEST WAIT XCHG XLAT XOR
syn keyword kestrelRegister AH AL AX BH BL BP BX CH CL CX DH DI DL DX SI SP
syn keyword kestrelSegmentRegister CS DS ES SS
syn keyword kestrelSizeWord BYTE FAR SHORT WORD
syn keyword kestrelDirective ALIGN CPU DB DW EQU INCBIN ORG TIMES USE16

syn match kestrelInclude "%\%(INCLUDE\)\>"
syn match kestrelPreCondit "%\%(IFNDEF\|ENDIF\|IFDEF\|ELSE\|IF\)\>"
" A conditional block, nested ones inside, folds with foldmethod=syntax.
syn region kestrelConditionalBlock transparent fold matchgroup=kestrelPreCondit start="%\%(IFNDEF\|IFDEF\|IF\)\>" end="%\%(ENDIF\)\>" contains=TOP

" $ and $$; a $ before a decimal digit starts a hexadecimal number instead.
syn match kestrelAddress "\$\$\=\d\@!"
syn match kestrelNumber "\<\d\+\>"
syn match kestrelNumber "\<0x\x\+\>"
syn match kestrelNumber "\<0b[01_]*\>"
syn match kestrelNumber "\$\d\x*\>"

" A label is the first word of a line when it ends with a colon.
syn match kestrelLabel "^\s*\zs[[:alnum:]_][[:alnum:]_.]*:\ze\%(\s\|;\|$\)"
syn match kestrelLocalLabel "^\s*\zs\.[[:alnum:]_.]*:\ze\%(\s\|;\|$\)"

" Escapes take lower-case letters only; any other backslash is an error.
syn match kestrelEscapeError contained "\\."
syn match kestrelEscape contained "\C\\\%(\o\+\|[abefnrtv'"\\]\)"
syn region kestrelString start=+"+ end=+"+ end=+$+ oneline contains=kestrelEscape,kestrelEscapeError
syn match kestrelCharacter "'\%(\\\o\+\|\\.\|[^\\]\)'" contains=kestrelEscape,kestrelEscapeError

hi def link kestrelComment Comment
hi def link kestrelMnemonic Statement
hi def link kestrelRegister Identifier
hi def link kestrelSegmentRegister Identifier
hi def link kestrelSizeWord Type
hi def link kestrelDirective PreProc
hi def link kestrelInclude Include
hi def link kestrelPreCondit PreCondit
hi def link kestrelAddress Special
hi def link kestrelNumber Number
hi def link kestrelLabel Label
hi def link kestrelLocalLabel Label
hi def link kestrelEscape SpecialChar
hi def link kestrelEscapeError Error
hi def link kestrelString String
hi def link kestrelCharacter Character

let b:current_syntax = "kestrel"
let &cpo = s:cpo_save
unlet s:cpo_save
