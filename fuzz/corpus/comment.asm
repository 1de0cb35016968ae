; only a comment

   ; indented
