#!/usr/bin/env python3
"""Hostile requests against one ofdservice binary (e.g. build/bin/ofdservice,
run once against each build to compare): time to answer, the
service's peak RSS (VmHWM), the answer's code, and a normal request's time
while the hostile one runs. Usage: hostile.py OFDSERVICE_BINARY"""
import base64, io, os, re, signal, socket, struct, subprocess, sys, threading, time, zipfile

BIN = sys.argv[1]
SAMPLE = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'data', 'invoice.ofd'), 'rb').read()

def free_port():
    s = socket.socket(); s.bind(('127.0.0.1', 0)); p = s.getsockname()[1]; s.close(); return p

def relay(xml):
    body = ('xml=' + base64.b64encode(xml.encode()).decode().replace('+', '%2B')).encode()
    return (b'POST /transfer/transfer.do HTTP/1.1\r\nHost: 127.0.0.1\r\n'
            b'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n'
            % len(body) + body)

def request(doc_b64, img_type='0', action='OFDImgSvg'):
    extra = '<WIDTH>1240</WIDTH><HEIGHT>1754</HEIGHT>' if img_type == '1' else ''
    return ('<REQUEST><REQUEST_PARAM><ACTION>%s</ACTION><IMG_TYPE>%s</IMG_TYPE>%s<OFD_BYTES>%s'
            '</OFD_BYTES></REQUEST_PARAM></REQUEST>' % (action, img_type, extra, doc_b64))

def send(port, raw, timeout=600):
    s = socket.create_connection(('127.0.0.1', port)); s.settimeout(timeout)
    t = time.time(); s.sendall(raw); out = b''
    try:
        while True:
            d = s.recv(1 << 20)
            if not d: break
            out += d
            end = out.find(b'\r\n\r\n')
            m = re.search(rb'Content-Length: (\d+)', out[:end]) if end >= 0 else None
            if m and len(out) >= end + 4 + int(m.group(1)): break
    except (socket.timeout, ConnectionResetError):
        pass
    s.close()
    return time.time() - t, out

def code(answer):
    m = re.search(rb'<RESULT>([^<]*)</RESULT>', answer)
    msg = re.search(rb'<MSG>([^<]*)</MSG>', answer)
    status = answer.split(b'\r\n', 1)[0].decode(errors='replace')
    return '%s RESULT=%s %s' % (status, m.group(1).decode() if m else '-',
                                (msg.group(1).decode(errors='replace')[:70] if msg else ''))

def entity_bomb():
    t = '<!DOCTYPE REQUEST [<!ENTITY a "%s">' % ('a' * 40)
    for c in 'bcdefgh':
        t += '<!ENTITY %s "%s">' % (c, ('&%s;' % chr(ord(c) - 1)) * 10)
    return t + ']><REQUEST><REQUEST_PARAM><ACTION x="&h;">OFDImgSvg</ACTION></REQUEST_PARAM></REQUEST>'

def pdf_ccitt(side):
    data = b'\x26\xa0'
    objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
            b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>']
    content = b'q 200 0 0 200 0 0 cm /Im1 Do Q'
    objs.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
    objs.append(b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true /BitsPerComponent 1 '
                b'/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d /Rows %d >> /Length %d >>\nstream\n'
                % (side, side, side, side, len(data)) + data + b'\nendstream')
    out = b'%PDF-1.7\n'; offs = []
    for i, o in enumerate(objs):
        offs.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
    x = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offs)
    return out + b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)

def ofd_jbig2(side, count):
    def seg(num, typ, data):
        return struct.pack('>IBBBI', num, typ, 0, 1, len(data)) + data
    jb2 = seg(0, 48, struct.pack('>IIIIBH', side, side, 0, 0, 0, 0)) + seg(1, 49, b'')
    ns = 'xmlns:ofd="http://www.ofdspec.org/2016"'
    objs = ''.join('<ofd:ImageObject ID="%d" Boundary="10 10 30 30" CTM="30 0 0 30 0 0" ResourceID="%d"/>' % (10 + i, 100 + i) for i in range(count))
    media = ''.join('<ofd:MultiMedia ID="%d" Type="Image" Format="JB2"><ofd:MediaFile>q%d.jb2</ofd:MediaFile></ofd:MultiMedia>' % (100 + i, i) for i in range(count))
    files = {
        'OFD.xml': '<ofd:OFD %s><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>' % ns,
        'Doc_0/Document.xml': '<ofd:Document %s><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData><ofd:Pages><ofd:Page ID="1" BaseLoc="Pages/Page_0/Content.xml"/></ofd:Pages></ofd:Document>' % ns,
        'Doc_0/PublicRes.xml': '<ofd:Res %s BaseLoc="Res"><ofd:MultiMedias>%s</ofd:MultiMedias></ofd:Res>' % (ns, media),
        'Doc_0/Pages/Page_0/Content.xml': '<ofd:Page %s><ofd:Content><ofd:Layer ID="2">%s</ofd:Layer></ofd:Content></ofd:Page>' % (ns, objs),
    }
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, d in files.items(): z.writestr(n, d)
        for i in range(count): z.writestr('Doc_0/Res/q%d.jb2' % i, jb2)
    return buf.getvalue()

def start():
    port = free_port()
    p = subprocess.Popen([BIN, '--listen', '127.0.0.1:%d' % port], stderr=subprocess.DEVNULL)
    for _ in range(200):
        try: socket.create_connection(('127.0.0.1', port)).close(); break
        except OSError: time.sleep(0.05)
    return p, port

def hwm(p):
    for line in open('/proc/%d/status' % p.pid):
        if line.startswith('VmHWM'): return int(line.split()[1]) // 1024
    return -1

def stop(p):
    p.send_signal(signal.SIGTERM)
    try: p.wait(60)
    except subprocess.TimeoutExpired: p.kill(); p.wait()

NORMAL = relay(request(base64.b64encode(SAMPLE).decode()))

def case(name, raw):
    p, port = start()
    base = hwm(p)
    result = {}
    th = threading.Thread(target=lambda: result.update(zip(('t', 'a'), send(port, raw))))
    th.start(); time.sleep(0.3)
    tn, an = send(port, NORMAL, 120)
    th.join()
    peak = hwm(p)
    stop(p)
    print('%-44s %7.2f s  peak %5d MB (idle %d)  %s | normal request meanwhile %.2f s %s' %
          (name, result['t'], peak, base, code(result['a']), tn, code(an)[:24]), flush=True)

def sigterm_case(name, raw):
    p, port = start()
    th = threading.Thread(target=lambda: send(port, raw)); th.daemon = True; th.start()
    time.sleep(1)
    t = time.time(); p.send_signal(signal.SIGTERM)
    try: p.wait(120)
    except subprocess.TimeoutExpired: p.kill(); p.wait()
    print('%-44s exit after SIGTERM in %.2f s (status %s)' % (name, time.time() - t, p.returncode), flush=True)

def front_cases():
    p, port = start()
    socks = []
    for _ in range(2):
        s = socket.create_connection(('127.0.0.1', port))
        s.sendall(b'POST /transfer/transfer.do HTTP/1.1\r\nContent-Length: 167750000\r\n\r\nxml=')
        socks.append(s)
    time.sleep(0.3)
    tn, an = send(port, NORMAL, 30)
    print('%-44s normal request: %s in %.2f s' % ('two connections declaring 160 MB', code(an)[:40], tn), flush=True)
    for s in socks: s.close()
    smuggle = relay('<REQUEST/>')
    cases = {
        'CL with chunked': b'POST /transfer/transfer.do HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n',
        'two CL': b'POST /transfer/transfer.do HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n',
        'folded header': b'POST /transfer/transfer.do HTTP/1.1\r\nX: a\r\n Content-Length: 5\r\nContent-Length: 0\r\n\r\n',
        'chunk size 0x3': b'POST /transfer/transfer.do HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n',
    }
    for n, raw in cases.items():
        s = socket.create_connection(('127.0.0.1', port)); s.settimeout(3)
        s.sendall(raw + smuggle); out = b''
        try:
            while True:
                d = s.recv(65536)
                if not d: break
                out += d
        except socket.timeout: pass
        print('%-44s first answer %s; answers %d; closed %s' % (n, out.split(b'\r\n', 1)[0].decode(), out.count(b'HTTP/1.1'), 'yes' if not d else 'no'), flush=True)
    stop(p)

which = sys.argv[2:] or ['entity', 'pdf20', 'pdf30', 'jbig2', 'front', 'sigterm']
if 'entity' in which: case('entity expansion in request XML (%d B)' % len(entity_bomb()), relay(entity_bomb()))
if 'pdf20' in which: case('PDF 20000x20000 CCITT as SVG (%d B)' % len(pdf_ccitt(20000)), relay(request(base64.b64encode(pdf_ccitt(20000)).decode())))
if 'pdf30' in which: case('PDF 30000x30000 CCITT as SVG', relay(request(base64.b64encode(pdf_ccitt(30000)).decode())))
if 'jbig2' in which: case('OFD ten JBIG2 15000x15000 as SVG (%d B)' % len(ofd_jbig2(15000, 10)), relay(request(base64.b64encode(ofd_jbig2(15000, 10)).decode())))
if 'front' in which: front_cases()
if 'sigterm' in which: sigterm_case('SIGTERM during entity request', relay(entity_bomb()))
