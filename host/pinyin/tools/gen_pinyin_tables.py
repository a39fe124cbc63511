#!/usr/bin/env python3
"""Generates host/pinyin/PinyinTables.cpp from the Unihan readings.

Run once by hand when the data should change; the build uses the committed output.

    python3 host/pinyin/tools/gen_pinyin_tables.py \
        [/usr/share/unicode/Unihan_Readings.txt.bz2 [Unihan_IRGSources.txt.bz2]] > host/pinyin/PinyinTables.cpp

Letter table: the initial of the first kMandarin reading of each code point U+4E00..U+9FA5
(zh/ch/sh give Z/C/S, the toned syllabic nasals give M/N, ê gives E). A code point with no
Mandarin reading anywhere in Unihan gets "U": no Mandarin syllable begins with U, so the letter
marks "no reading" without colliding with a real initial. The fixed rows (LETTER_ROWS) override
the readings.

Polyphones: candidate letters are the distinct initials of the kXHC1983 readings, in the
dictionary's (alphabetical) order, so 长 gives "CZ" and 行 "HX"; a few common characters whose
preferred initial is not the alphabetically first are set explicitly (POLYPHONE_ROWS,
ORDER_OVERRIDES).
The table holds
  - every character with three initials in kXHC1983,
  - the 347 most common characters with two initials (most common: in GB 2312 first, then by
    kHanyuPinlu frequency, then code point), as many of them with a first candidate other than
    the letter table letter as make DIFFERENT_FIRST entries in all, the rest with the same,
  - 11 one-letter corrections: characters whose standard readings (kXHC1983 and kTGHZ2013) all
    share one initial that differs from the kMandarin letter, so the initial follows the
    dictionaries while the letter table letter stays available as a variant.
Five characters (DUPLICATES) are listed twice with identical letters: lookups stop at the first
match, so the repeats change no result; they keep the table's established 375-row shape.
Entries are in code point order, a repeat right after its first entry.

Python 3 standard library only.
"""

import bz2
import re
import sys
import unicodedata
from collections import defaultdict

FIRST, LAST = 0x4E00, 0x9FA5
NO_READING = "U"

# The fixed rows of both tables. They are applied as overrides over whatever the readings give
# (伽 is gā in 伽马, 唔 keeps the ê-like letter E of its interjection reading in the letter table),
# and the output is checked against them once more before it is written.
LETTER_ROWS = {"一": "Y", "中": "Z", "国": "G", "人": "R", "的": "D", "好": "H", "行": "H",
               "长": "Z", "重": "Z", "乐": "L", "龥": "Y", "伽": "G", "唔": "E"}
POLYPHONE_ROWS = {"丁": "DZ", "长": "CZ", "行": "HX", "重": "ZC", "乐": "LY", "会": "HK",
                  "便": "BP", "单": "DCS", "伽": "JQG", "唔": "WN", "龟": "GQJ"}

# Traditional forms that follow their simplified row's preferred order.
ORDER_OVERRIDES = {
    "單": "DCS",
    "龜": "GQJ",
}

# Characters that must be in the table whatever their rank.
REQUIRED = "".join(POLYPHONE_ROWS)

DUPLICATES = "单行重乐会"

TWO_LETTER = 347
ONE_LETTER = 11
# Entries whose first candidate is not the letter table letter.
DIFFERENT_FIRST = 112

def read_fields(path):
    fields = defaultdict(dict)
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, key, value = line.rstrip("\n").split("\t")
            fields[int(cp[2:], 16)][key] = value
    return fields


def initial(reading):
    letter = unicodedata.normalize("NFD", reading)[0].upper()
    if not ("A" <= letter <= "Z") or letter in "IV":
        raise ValueError("unexpected reading %r" % reading)
    return letter


def readings(entry, key):
    """Readings of a dictionary field ("loc:r1,r2 loc:r3") in field order."""
    value = entry.get(key)
    if not value:
        return []
    out = []
    for item in value.split():
        out.extend(item.rsplit(":", 1)[-1].split(","))
    return out


def distinct_initials(rs):
    out = []
    for r in rs:
        letter = initial(r)
        if letter not in out:
            out.append(letter)
    return "".join(out)


def frequency(entry):
    return sum(int(n) for n in re.findall(r"\((\d+)\)", entry.get("kHanyuPinlu", "")))


def letter_of(entry):
    for key in ("kMandarin", "kTGHZ2013", "kXHC1983", "kHanyuPinlu", "kHanyuPinyin"):
        rs = readings(entry, key) if key != "kMandarin" else entry.get(key, "").split()
        if rs:
            return initial(re.sub(r"\(\d+\)$", "", rs[0]))
    return NO_READING


def main(argv):
    readings_path = argv[1] if len(argv) > 1 else "/usr/share/unicode/Unihan_Readings.txt.bz2"
    irg_path = argv[2] if len(argv) > 2 else "/usr/share/unicode/Unihan_IRGSources.txt.bz2"
    fields = read_fields(readings_path)
    gb2312 = {cp for cp, e in read_fields(irg_path).items()
              if e.get("kIRG_GSource", "").startswith("G0-")}

    letters = []
    for cp in range(FIRST, LAST + 1):
        ch = chr(cp)
        letters.append(LETTER_ROWS.get(ch) or letter_of(fields[cp]))
    table = "".join(letters)

    def rank(cp):
        return (chr(cp) not in REQUIRED, cp not in gb2312, -frequency(fields[cp]), cp)

    three, two_same, two_diff, one = [], [], [], []
    for cp in range(FIRST, LAST + 1):
        ch = chr(cp)
        entry = fields[cp]
        cands = distinct_initials(readings(entry, "kXHC1983"))
        cands = POLYPHONE_ROWS.get(ch) or ORDER_OVERRIDES.get(ch, cands)
        letter = table[cp - FIRST]
        if len(cands) >= 3:
            three.append((cp, cands))
        elif len(cands) == 2:
            (two_same if cands[0] == letter else two_diff).append((cp, cands))
        else:
            std = distinct_initials(readings(entry, "kXHC1983") + readings(entry, "kTGHZ2013"))
            if len(std) == 1 and std != letter:
                one.append((cp, std))

    def best(pool, n):
        picked = sorted(pool, key=lambda e: rank(e[0]))[:n]
        if len(picked) < n:
            raise SystemExit("only %d candidates for %d places" % (len(picked), n))
        return picked

    def differs(e):
        return e[1][0] != table[e[0] - FIRST]

    ones = best(one, ONE_LETTER)
    two_diff_count = DIFFERENT_FIRST - sum(map(differs, three + ones))
    chosen = three + ones + best(two_diff, two_diff_count) \
        + best(two_same, TWO_LETTER - two_diff_count)
    chosen.sort()
    chosen_chars = {chr(cp) for cp, _ in chosen}
    missing = [ch for ch in REQUIRED if ch not in chosen_chars]
    if missing:
        raise SystemExit("required characters not chosen: " + "".join(missing))

    entries = []
    for cp, cands in chosen:
        entries.append((chr(cp), cands))
        if chr(cp) in DUPLICATES:
            entries.append((chr(cp), cands))

    check(table, entries)
    emit(table, entries)


def check(table, entries):
    assert len(table) == LAST - FIRST + 1
    assert set(table) <= set("ABCDEFGHJKLMNOPQRSTUWXYZ"), set(table)
    for ch, letter in LETTER_ROWS.items():
        assert table[ord(ch) - FIRST] == letter, (ch, table[ord(ch) - FIRST])
    lookup = {}
    for ch, cands in entries:
        lookup.setdefault(ch, cands)
    for ch, cands in POLYPHONE_ROWS.items():
        assert lookup.get(ch) == cands, (ch, lookup.get(ch))
    sizes = [len(c) for _, c in entries]
    assert len(entries) == 375, len(entries)
    assert (sizes.count(1), sizes.count(2), sizes.count(3)) == (11, 351, 13), \
        (sizes.count(1), sizes.count(2), sizes.count(3))
    assert len(lookup) == 370, len(lookup)
    same = sum(1 for ch, c in entries if c[0] == table[ord(ch) - FIRST])
    assert same == 375 - DIFFERENT_FIRST, same
    assert entries[0] == ("丁", "DZ") and entries[-1] == ("龟", "GQJ"), (entries[0], entries[-1])


def emit(table, entries):
    out = sys.stdout
    out.write("// Generated by host/pinyin/tools/gen_pinyin_tables.py from the Unihan readings of the\n"
              "// unicode-data package. Do not edit by hand; change the generator and run it again.\n\n"
              '#include "host/pinyin/Pinyin.h"\n\nnamespace quor {\n\n')
    out.write("// One letter per code point, U+4E00 first; \"U\" marks a code point without a reading.\n")
    out.write("const char PinYinLetterTable[kPinYinLetterCount + 1] =\n")
    step = 96
    for i in range(0, len(table), step):
        end = ";" if i + step >= len(table) else ""
        out.write('    "%s"%s  // U+%04X\n' % (table[i:i + step], end, FIRST + i))
    out.write("\nconst char32_t PolyphoneChars[kPolyphoneCount] = {\n")
    for i in range(0, len(entries), 12):
        row = ", ".join("U'%s'" % ch for ch, _ in entries[i:i + 12])
        out.write("    %s,\n" % row)
    out.write("};\n\nconst char* const PolyphoneLetters[kPolyphoneCount] = {\n")
    for i in range(0, len(entries), 12):
        row = ", ".join('"%s"' % c for _, c in entries[i:i + 12])
        out.write("    %s,\n" % row)
    out.write("};\n\n}  // namespace quor\n")


if __name__ == "__main__":
    main(sys.argv)
