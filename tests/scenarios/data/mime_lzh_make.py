# Makes the stored (-lh0-) LZH archives inside mime_lzh1.txt and
# mime_lzh2.txt (checked with "lhasa t" and bsdtar; the mails are mpack's):
#   python3 mime_lzh_make.py one/x.lzh a.txt $'alpha\r\nfirst\r\n'
#   python3 mime_lzh_make.py two/x.lzh a.txt $'alpha\r\n' b.txt $'beta\r\n'
#   (cd one && mpack -s "one member" -o ../mime_lzh1.txt x.lzh)
import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def member(name, data):
    n = name.encode()
    body = b'-lh0-' + struct.pack('<IIIBBB', len(data), len(data), (0x5A21 << 16) | 0x6000, 0x20, 0, len(n)) + n + struct.pack('<H', crc16(data))
    return bytes([len(body), sum(body) & 0xFF]) + body + data
out = b''.join(member(a, b.encode()) for a, b in zip(sys.argv[2::2], sys.argv[3::2])) + b'\0'
open(sys.argv[1], 'wb').write(out)
