#!/usr/bin/env python3
# Writes two-addresses.zwl from the stream layout alone (no project code involved): int32 version 1,
# int32 count, per address int32 version 1, Surrogat, one Aktiv byte and 16 texts, then the sort field
# and the two flag bytes; a text is an int32 byte count and Windows-1252 bytes; all little-endian.
import struct, sys

def s(text):
    b = text.encode('cp1252')
    return struct.pack('<i', len(b)) + b

def address(sur, aktiv, texts):
    assert len(texts) == 16
    return struct.pack('<i', 1) + s(sur) + bytes([1 if aktiv else 0]) + b''.join(s(t) for t in texts)

a1 = address('ZW0001', True, ['4711', 'Müller', 'Praxis Dr. Müller', 'Innere Medizin', '', '',
                              'Hauptstraße 5', '10115', 'Berlin', '030 123456', '030 123457',
                              'info@praxis-mueller.de', '', '', '', ''])
a2 = address('ZW0002', False, ['', 'Weiß', 'Gemeinschaftspraxis Weiß', '', '', '', 'Domplatz 1', '50667',
                               'Köln', '', '', '', 'Frei 1', '', '', 'Frei 4 – €'])
out = struct.pack('<ii', 1, 2) + a1 + a2 + s('Ort') + bytes([1, 0])
open(sys.argv[1] if len(sys.argv) > 1 else 'two-addresses.zwl', 'wb').write(out)
