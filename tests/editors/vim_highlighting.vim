" Loads the kestrel syntax and filetype plugin in Vim on every example and on
" every line of highlight_cases.json, and checks the syntax group of each
" token there. Run from the top of the repository as
"   vim -es -N -u NONE -i NONE -n -S tests/editors/vim_highlighting.vim
" It writes what is wrong to the standard error stream and ends with status 1.
let s:failures = []
let s:cases = json_decode(join(readfile('tests/editors/highlight_cases.json'), "\n"))
set runtimepath^=editors/vim
syntax on
filetype plugin on

function s:fail(message) abort
  call add(s:failures, a:message)
endfunction

" Each token of the case, at its first occurrence in line lnum, must have the
" group of its class on all of its characters.
function s:check_tokens(where, lnum, tokens) abort
  let text = getline(a:lnum)
  for [token, class] in a:tokens
    let start = stridx(text, token)
    if start < 0
      call s:fail(printf('%s: "%s" is not in the line', a:where, token))
      continue
    endif
    let expected = s:cases.classes[class].vim
    for column in range(start + 1, start + len(token))
      let group = synIDattr(synID(a:lnum, column, 1), 'name')
      if group !=# expected
        call s:fail(printf('%s: "%s" at column %d is %s, not %s', a:where, token, column,
              \ empty(group) ? 'plain' : group, empty(expected) ? 'plain' : expected))
        break
      endif
    endfor
  endfor
endfunction

" Sets the filetype of the current buffer and highlights every line of it.
function s:highlight(where) abort
  let v:errmsg = ''
  try
    setlocal filetype=kestrel
    for lnum in range(1, line('$'))
      call synID(lnum, max([1, len(getline(lnum))]), 1)
    endfor
  catch
    call s:fail(a:where . ': ' . v:exception)
  endtry
  if !empty(v:errmsg)
    call s:fail(a:where . ': ' . v:errmsg)
  endif
  if get(b:, 'current_syntax', '') !=# 'kestrel' || !get(b:, 'did_ftplugin', 0)
    call s:fail(a:where . ': the kestrel syntax or filetype plugin did not load')
  endif
endfunction

let s:examples = glob('examples/*.asm', 0, 1) + glob('examples/*.inc', 0, 1)
if empty(s:examples)
  call s:fail('no examples found: run from the top of the repository')
endif
for s:file in s:examples
  execute 'silent edit' fnameescape(s:file)
  call s:highlight(s:file)
  for s:case in s:cases.examples
    if 'examples/' . s:case.file ==# s:file
      call cursor(1, 1)
      let s:lnum = search('\V' . escape(s:case.find, '\'), 'cW')
      if s:lnum == 0
        call s:fail(printf('%s: no line holds "%s"', s:file, s:case.find))
      else
        call s:check_tokens(printf('%s:%d', s:file, s:lnum), s:lnum, s:case.tokens)
      endif
    endif
  endfor
  bwipeout!
endfor

for s:case in s:cases.lines
  enew!
  call setline(1, s:case.text)
  call s:highlight(s:case.text)
  call s:check_tokens(s:case.text, 1, s:case.tokens)
endfor

" With foldmethod=syntax a conditional block folds, nested ones inside it.
enew!
call setline(1, ['%if HEX', '  %ifndef LOUD', 'nop', '  %endif', '%else', 'nop', '%ENDIF', 'nop'])
call s:highlight('a conditional block')
setlocal foldmethod=syntax
let s:levels = map(range(1, line('$')), 'foldlevel(v:val)')
if s:levels != [1, 2, 2, 2, 1, 1, 1, 0]
  call s:fail('the fold levels of a conditional block are ' . string(s:levels))
endif

if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit!
