#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Seeds come from the string literals of the decoder and INI tests, from
messages of the benchmarks' mailbox generator (bench/mailgen.py) and from a
few hand-written POP3 answers. Each seed is laid out as its target reads
its input (see the target's source). Files are named by content, so running
this again adds only what is new; findings merged in by run.sh --merge stay.

    fuzz/make_corpus.py
"""

import hashlib
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import mailgen  # noqa: E402

CORPUS = ROOT / "fuzz" / "corpus"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = text[i + 1]
        i += 2
        if n == "x":
            digits = re.match(r"[0-9a-fA-F]{1,2}", text[i:]).group(0)
            out.append(int(digits, 16))
            i += len(digits)
        elif n in "01234567":
            digits = re.match(r"[0-7]{1,3}", text[i - 1:]).group(0)
            out.append(int(digits, 8))
            i += len(digits) - 1
        else:
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0"}.get(n, n.encode())
    return bytes(out)


def literals(path):
    return [unescape(m.group(1)) for m in LITERAL.finditer((ROOT / path).read_text())]


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for seed in dict.fromkeys(seeds):
        if len(seed) > 64 * 1024:
            continue
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def header_blocks(count):
    gen = mailgen.Generator(1)
    blocks = []
    for n in range(1, count + 1):
        message = gen.message(n)
        blocks.append(message.split(b"\n\n", 1)[0])
    return gen, blocks


def main():
    gen, heads = header_blocks(12)
    mime = [s for s in literals("tests/decode/MIMEDecodeTest.cpp") if b"=?" in s or b"?=" in s]
    mime += [line.split(b": ", 1)[1] for head in heads for line in head.split(b"\n")
             if line.startswith((b"From: ", b"Subject: "))]
    write("mime_decode", mime[:40])

    dates = [s for s in literals("tests/decode/DateTimeDecodeTest.cpp") if re.search(rb"\d:\d", s) and b"-" not in s[:5]]
    dates += [line.split(b": ", 1)[1] for head in heads for line in head.split(b"\n") if line.startswith(b"Date: ")]
    bias_zero = bytes([0x05, 0xA0])  # Range(-1440, 1440) of 0x05A0 is 0
    seeds = [b"\0" + bias_zero + d for d in dates[:30]]
    seeds += [b"\xff" + bias_zero + bytes((i * 37 + k * 11) & 0xFF for k in range(20)) for i in range(6)]
    write("date_decode", seeds)

    words = [s for s in literals("tests/decode/TextUtilsTest.cpp") if s][:30]
    write("text_utils", [d + w for w in words for d in (b" ", b":", b".", b"?")][:40] +
          [b" 2147483647", b" -2147483648", b" $FFFFFFFF", b" 0x7fffffff", b' a "b c" d'])

    # A count of choice bytes and the bytes (the folding), then the header.
    edges = [b"Subject: a\r\n b\r\n\tc\r\nFROM \t: x\r\n \r\nno colon\r\n orphan\r\nDate:\r\n 1 Jan 2000"
             b"\r\n\r\nX-After: body\r\n",
             b": empty name\r\nSubject:\r\nsubject:\t  two  \t\r\nFrom\r: a\rb\r\r\nDate:x\n\tlf only\n"]
    fields = [b"\x00" + heads[0], b"\x03\x00\x05\xfe" + heads[1].replace(b"\n", b"\r\n"),
              b"\x04\x01\x02\x03\x04" + heads[2] + b"\n\nFrom: body\n"]
    fields += [b"\x00" + edges[0], b"\x05\x00\x01\x02\x03\xff" + edges[0], b"\x02\x80\x41" + edges[1]]
    write("header_fields", fields)

    blocks = [h.replace(b"\n", b"\r\n") for h in heads[:8]] + heads[8:]
    blocks += [b"From: =?utf-8?B?w6k=?= <e@x>\r\nSubject: =?iso-8859-1?Q?Caf=E9?=\r\nDate: Tue, 14 Nov 2000 10:00:00 -0500",
               b"..From: dot-stuffed\r\nSubject: x\r\n.\r\nDate: 1 Jan 2000 00:00 GMT",
               b"Subject: =?utf-8?Q?=ED=A0=80?=\r\nFrom: \xed\xa0\x80\xff",
               b"Subject: =?a?Q?x\r\n =?a?Q?y?=\r\nFrom:\r\nDate:"]
    write("top_header", blocks)

    dialogue = (b"+OK POP3 ready\r\n+OK\r\n+OK\r\n+OK 2 320\r\n+OK\r\n1 120\r\n2 200\r\n.\r\n"
                b"+OK\r\nFrom: a\r\n..stuffed\r\n.\r\n  padded line \t\r\n\r\n\r\nbare\nlf\rcr\r\r\nend")
    framing = []
    # A mode byte, then the chunk sizes: their count and the sizes.
    for mode in (0, 1, 2 | (20 << 2)):
        for sizes in (b"", b"\x01\x01", b"\x03\x02\x05\x0b", b"\x01\x00"):
            framing.append(bytes([mode]) + (sizes or b"\0") + dialogue)
    framing.append(b"\x00\x00" + b"x" * 9000 + b"\r\n" + b"y" * 5000)
    framing.append(b"\x01\x02\x07\x03!raise\r\nok\r\n!again\nlast")
    write("framing", framing)

    bodies = [gen.message(n)[:3000] for n in range(20, 26)]
    multiline = []
    for i, body in enumerate(bodies):
        stuffed = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in body.split(b"\n"))
        sizes = [b"\0", b"\x01\x05", b"\x02\x01\x40", b"\x03\x00\x07\x02"][i % 4]
        multiline.append(sizes + b"+OK message follows\r\n" + stuffed + b"\r\n.\r\n")
    multiline += [b"\x00+OK\r\n..\r\n...x\r\n.\r\nafter\r\n", b"\x01\x01-ERR no such message\r\n",
                  b"\x00+OK\r\nno end", b"\x02\x01\x02+OK 12 octets\nline\n.\n"]
    write("multiline", multiline)

    ini = [s for s in literals("tests/platform/IniProfileTest.cpp") if b"[" in s and b"\n" in s]
    ini += [b"\xef\xbb\xbf[settings]\r\nusername=alice\r\npassword=;,\"@=!#$\r\nserver=pop.example.net:995\r\n"
            b"getheaders=1\r\n[certificates]\r\npop.example.net:995=AB:CD\r\n; comment\r\n",
            b"[settings]\nuser name = spaced \n=novalue\nnovalue\n[ settings ]\nUSER NAME=second\n[]\nk=v",
            b"[a]b]\nk=v\r\r\n[x\n[y]=z\nlast=no end"]
    write("ini_profile", ini)


if __name__ == "__main__":
    main()
