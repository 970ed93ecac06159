#!/usr/bin/env python3
"""Generates the identifier-character table of universal character names.

Each row is {flags, canonical combining class, last code point} and covers
the code points after the previous row's last one up to its own, for the
basic multilingual plane.  Flags:
  0x01 allowed in C99 identifiers      0x02 a digit in C99 (not first)
  0x04 allowed in C++ identifiers      0x20 in NFC and NFKC
  0x10 in NFC (but maybe not NFKC)     0x08 may be in NFC
  0x40 its normalisation depends on the previous character
A run of characters allowed in neither language is one row with class 0
and the union of their normalisation flags (the validator rejects them
before it looks at normalisation), except that such a run is split where
0x08 changes: a row says truthfully of each character in it whether it can
appear in NFC at all.

Inputs: the identifier-character lists of C99 (Annex D) and C++98
(Annex E), below, and the Unicode character database from Debian's
unicode-data package (UnicodeData.txt for combining classes,
DerivedNormalizationProps.txt for the NFC and NFKC quick checks).

Usage: gen-ucnid.py [UNICODE_DIR] > preprocessor/ucnid-table.h
"""
import sys

C99_LETTERS = """
00aa 00ba 00c0-00d6 00d8-00f6 00f8-01f5 01fa-0217 0250-02a8 1e00-1e9b
1ea0-1ef9 207f
0386 0388-038a 038c 038e-03a1 03a3-03ce 03d0-03d6 03da 03dc 03de 03e0
03e2-03f3 1f00-1f15 1f18-1f1d 1f20-1f45 1f48-1f4d 1f50-1f57 1f59 1f5b 1f5d
1f5f-1f7d 1f80-1fb4 1fb6-1fbc 1fc2-1fc4 1fc6-1fcc 1fd0-1fd3 1fd6-1fdb
1fe0-1fec 1ff2-1ff4 1ff6-1ffc
0401-040c 040e-044f 0451-045c 045e-0481 0490-04c4 04c7-04c8 04cb-04cc
04d0-04eb 04ee-04f5 04f8-04f9
0531-0556 0561-0587
05b0-05b9 05bb-05bd 05bf 05c1-05c2 05d0-05ea 05f0-05f2
0621-063a 0640-0652 0670-06b7 06ba-06be 06c0-06ce 06d0-06dc 06e5-06e8
06ea-06ed
0901-0903 0905-0939 093e-094d 0950-0952 0958-0963
0981-0983 0985-098c 098f-0990 0993-09a8 09aa-09b0 09b2 09b6-09b9 09be-09c4
09c7-09c8 09cb-09cd 09dc-09dd 09df-09e3 09f0-09f1
0a02 0a05-0a0a 0a0f-0a10 0a13-0a28 0a2a-0a30 0a32-0a33 0a35-0a36 0a38-0a39
0a3e-0a42 0a47-0a48 0a4b-0a4d 0a59-0a5c 0a5e 0a74
0a81-0a83 0a85-0a8b 0a8d 0a8f-0a91 0a93-0aa8 0aaa-0ab0 0ab2-0ab3 0ab5-0ab9
0abd-0ac5 0ac7-0ac9 0acb-0acd 0ad0 0ae0
0b01-0b03 0b05-0b0c 0b0f-0b10 0b13-0b28 0b2a-0b30 0b32-0b33 0b36-0b39
0b3e-0b43 0b47-0b48 0b4b-0b4d 0b5c-0b5d 0b5f-0b61
0b82-0b83 0b85-0b8a 0b8e-0b90 0b92-0b95 0b99-0b9a 0b9c 0b9e-0b9f 0ba3-0ba4
0ba8-0baa 0bae-0bb5 0bb7-0bb9 0bbe-0bc2 0bc6-0bc8 0bca-0bcd
0c01-0c03 0c05-0c0c 0c0e-0c10 0c12-0c28 0c2a-0c33 0c35-0c39 0c3e-0c44
0c46-0c48 0c4a-0c4d 0c60-0c61
0c82-0c83 0c85-0c8c 0c8e-0c90 0c92-0ca8 0caa-0cb3 0cb5-0cb9 0cbe-0cc4
0cc6-0cc8 0cca-0ccd 0cde 0ce0-0ce1
0d02-0d03 0d05-0d0c 0d0e-0d10 0d12-0d28 0d2a-0d39 0d3e-0d43 0d46-0d48
0d4a-0d4d 0d60-0d61
0e01-0e3a 0e40-0e5b
0e81-0e82 0e84 0e87-0e88 0e8a 0e8d 0e94-0e97 0e99-0e9f 0ea1-0ea3 0ea5 0ea7
0eaa-0eab 0ead-0eae 0eb0-0eb9 0ebb-0ebd 0ec0-0ec4 0ec6 0ec8-0ecd 0edc-0edd
0f00 0f18-0f19 0f35 0f37 0f39 0f3e-0f47 0f49-0f69 0f71-0f84 0f86-0f8b
0f90-0f95 0f97 0f99-0fad 0fb1-0fb7 0fb9
10a0-10c5 10d0-10f6
3041-3093 309b-309c
30a1-30f6 30fb-30fc
3105-312c
4e00-9fa5
ac00-d7a3
00b5 00b7 02b0-02b8 02bb 02bd-02c1 02d0-02d1 02e0-02e4 037a 0559 093d 0b3d
1fbe 203f-2040 2102 2107 210a-2113 2115 2118-211d 2124 2126 2128 212a-2131
2133-2138 2160-2182 3005-3007 3021-3029
"""

C99_DIGITS = """
0660-0669 06f0-06f9 0966-096f 09e6-09ef 0a66-0a6f 0ae6-0aef 0b66-0b6f
0be7-0bef 0c66-0c6f 0ce6-0cef 0d66-0d6f 0e50-0e59 0ed0-0ed9 0f20-0f33
"""

CXX98 = """
00c0-00d6 00d8-00f6 00f8-01f5 01fa-0217 0250-02a8 1e00-1e9a 1ea0-1ef9
0384 0388-038a 038c 038e-03a1 03a3-03ce 03d0-03d6 03da 03dc 03de 03e0
03e2-03f3 1f00-1f15 1f18-1f1d 1f20-1f45 1f48-1f4d 1f50-1f57 1f59 1f5b 1f5d
1f5f-1f7d 1f80-1fb4 1fb6-1fbc 1fc2-1fc4 1fc6-1fcc 1fd0-1fd3 1fd6-1fdb
1fe0-1fec 1ff2-1ff4 1ff6-1ffc
0401-040d 040f-044f 0451-045c 045e-0481 0490-04c4 04c7-04c8 04cb-04cc
04d0-04eb 04ee-04f5 04f8-04f9
0531-0556 0561-0587
05d0-05ea 05f0-05f4
0621-063a 0640-0652 0670-06b7 06ba-06be 06c0-06ce 06e5-06e7
0905-0939 0958-0962
0985-098c 098f-0990 0993-09a8 09aa-09b0 09b2 09b6-09b9 09dc-09dd 09df-09e1
09f0-09f1
0a05-0a0a 0a0f-0a10 0a13-0a28 0a2a-0a30 0a32-0a33 0a35-0a36 0a38-0a39
0a59-0a5c 0a5e
0a85-0a8b 0a8d 0a8f-0a91 0a93-0aa8 0aaa-0ab0 0ab2-0ab3 0ab5-0ab9 0ae0
0b05-0b0c 0b0f-0b10 0b13-0b28 0b2a-0b30 0b32-0b33 0b36-0b39 0b5c-0b5d
0b5f-0b61
0b85-0b8a 0b8e-0b90 0b92-0b95 0b99-0b9a 0b9c 0b9e-0b9f 0ba3-0ba4 0ba8-0baa
0bae-0bb5 0bb7-0bb9
0c05-0c0c 0c0e-0c10 0c12-0c28 0c2a-0c33 0c35-0c39 0c60-0c61
0c85-0c8c 0c8e-0c90 0c92-0ca8 0caa-0cb3 0cb5-0cb9 0ce0-0ce1
0d05-0d0c 0d0e-0d10 0d12-0d28 0d2a-0d39 0d60-0d61
0e01-0e30 0e32-0e33 0e40-0e46 0e4f-0e5b
0e81-0e82 0e84 0e87-0e88 0e8a 0e8d 0e94-0e97 0e99-0e9f 0ea1-0ea3 0ea5 0ea7
0eaa-0eab 0ead-0eb0 0eb2-0eb3 0ebd 0ec0-0ec4 0ec6
10a0-10c5 10d0-10f6
3041-3094 309b-309e
30a1-30fe
3105-312c
1100-1159 1161-11a2 11a8-11f9
f900-fa2d fb1f-fb36 fb38-fb3c fb3e fb40-fb41 fb42-fb44 fb46-fbb1 fbd3-fd3f
fd50-fd8f fd92-fdc7 fdf0-fdfb fe70-fe72 fe74 fe76-fefc ff21-ff3a ff41-ff5a
ff66-ffbe ffc2-ffc7 ffca-ffcf ffd2-ffd7 ffda-ffdc 4e00-9fa5
"""

C99, DIGIT, CXX, NFC_MAYBE, NFC, NFKC, CONTEXT = 1, 2, 4, 8, 16, 32, 64


def code_points(text):
    for word in text.split():
        first, _, last = word.partition("-")
        yield from range(int(first, 16), int(last or first, 16) + 1)


def read_ranges(path, wanted):
    """(first, last, property, value) of the lines of PATH naming WANTED."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = [x.strip() for x in line.split("#")[0].split(";")]
            if len(fields) < 3 or fields[1] not in wanted:
                continue
            first, _, last = fields[0].partition("..")
            yield int(first, 16), int(last or first, 16), fields[1], fields[2]


def main():
    unicode_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    flags = [0] * 0x10000
    combining = [0] * 0x10000
    for c in code_points(C99_LETTERS):
        flags[c] |= C99
    for c in code_points(C99_DIGITS):
        flags[c] |= C99 | DIGIT
    for c in code_points(CXX98):
        flags[c] |= CXX
    with open(unicode_dir + "/UnicodeData.txt", encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            c = int(fields[0], 16)
            if c < 0x10000:
                combining[c] = int(fields[3])
    nfc = ["Y"] * 0x10000
    nfkc = ["Y"] * 0x10000
    for first, last, prop, value in read_ranges(
            unicode_dir + "/DerivedNormalizationProps.txt",
            ("NFC_QC", "NFKC_QC")):
        for c in range(first, min(last, 0xffff) + 1):
            (nfc if prop == "NFC_QC" else nfkc)[c] = value
    rows = []
    previous_allowed = True
    previous_maybe_nfc = True
    for c in range(0x10000):
        allowed = bool(flags[c] & (C99 | CXX))
        f, cls = flags[c], combining[c] if allowed else 0
        if nfc[c] == "M":
            f |= CONTEXT | NFC_MAYBE
        elif nfc[c] == "Y":
            f |= NFC_MAYBE | NFC
            if nfkc[c] == "Y":
                f |= NFKC
        maybe_nfc = bool(f & NFC_MAYBE)
        if (not allowed and not previous_allowed
                and maybe_nfc == previous_maybe_nfc):
            # A run of characters allowed in neither language is one row
            # whose flags say what any of them may be; characters that are
            # never in NFC (no 0x08) are kept apart from those that may be.
            rows[-1][0] |= f
            rows[-1][2] = c
        elif rows and rows[-1][0] == f and rows[-1][1] == cls:
            rows[-1][2] = c
        else:
            rows.append([f, cls, c])
        previous_allowed = allowed
        previous_maybe_nfc = maybe_nfc
    out = sys.stdout
    out.write("// Generated by preprocessor/tools/gen-ucnid.py from the C99 and C++98\n"
              "// identifier-character lists and the Unicode character database;\n"
              "// do not edit.  Rows: {flags, combining class, last code point}.\n")
    out.write("#ifndef ZOR_PREPROCESSOR_UCNID_TABLE_H\n#define ZOR_PREPROCESSOR_UCNID_TABLE_H\n\n")
    out.write("// clang-format off\n")
    out.write("#define PREP_UCN_ROW_COUNT %d\n\n" % len(rows))
    out.write("#define PREP_UCN_ROWS \\\n")
    for f, cls, last in rows:
        out.write("  {0x%02x, %3d, 0x%04x}, \\\n" % (f, cls, last))
    out.write("\n#endif\n")


main()
