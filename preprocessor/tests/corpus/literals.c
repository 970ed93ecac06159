/* Exercises preprocessing numbers, even invalid constants such as 1.2.3, and quoted literals. */
1 42 0x1F 0777 1.5 .5 5. 1e10 1.5e+3 1E-3 0x1p-2 0x1P+4 1.2.3 08ab 1ULL 1e+e+
'a' '\'' '\\' '\n' 'ab' L'w' u'x' U'y'
"" "s" "with \"quote\"" "tab\there" L"wide" u"sixteen" U"thirty-two" u8"utf-8"
"adjacent""strings" L'\0'
