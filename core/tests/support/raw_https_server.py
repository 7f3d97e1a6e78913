"""HTTPS server that keeps each request head exactly as it arrived.

Usage: raw_https_server.py CERT KEY FOLDER BODY
Prints the port on the first line, writes request N's head to FOLDER/request-N.txt
and answers every request with status 200 and BODY. Ends when stdin closes.
"""
import os
import socket
import ssl
import sys
import threading


def serve(conn, context, folder, body, number):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = tls.recv(4096)
                if not chunk:
                    return
                head += chunk
            head = head.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
            path = os.path.join(folder, "request-%d.txt" % number)
            with open(path + ".tmp", "wb") as f:
                f.write(head)
            os.replace(path + ".tmp", path)
            data = body.encode()
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(data) + data)
    except (OSError, ssl.SSLError):
        pass


def main():
    cert, key, folder, body = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        number = 0
        while True:
            conn, _ = listener.accept()
            number += 1
            threading.Thread(target=serve, args=(conn, context, folder, body, number), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
