" Vim filetype plugin file
" Language: kestrel 8086 assembly
" Generated from the assembler's tables by `cmake --build build --target editor-files`: do not edit.

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal comments=:; commentstring=;\ %s
setlocal iskeyword=@,48-57,_,.
setlocal formatoptions-=t formatoptions+=croql

" % jumps between the words of a conditional block (the matchit plugin).
let b:match_ignorecase = 1
let b:match_words = '%\%(ifndef\|ifdef\|if\)\>:%\%(else\)\>:%\%(endif\)\>'

let b:undo_ftplugin = "setlocal comments< commentstring< iskeyword< formatoptions<"
      \ . " | unlet! b:match_ignorecase b:match_words"
