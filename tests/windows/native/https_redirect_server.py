#!/usr/bin/env python3
"""An https server and a plain one on loopback, for the WinHTTP test on real Windows.

https: /up -> 302 to https /end; /end -> {"at":"secure"}; /down -> 302 to http /landing;
       /seen -> {"plain": N}, the requests the plain server has had.
http:  /landing -> {"at":"plain"}

Writes "HTTPS_PORT PLAIN_PORT" to the ports file once both listen; runs until killed.
    https_redirect_server.py CERT KEY PORTS_FILE
"""
import http.server
import json
import ssl
import sys
import threading

plain_hits = 0


class Plain(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global plain_hits
        plain_hits += 1
        answer(self, 200, {"at": "plain"})

    def log_message(self, *args):
        pass


class Secure(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/up":
            redirect(self, f"https://127.0.0.1:{secure.server_port}/end")
        elif self.path == "/end":
            answer(self, 200, {"at": "secure"})
        elif self.path == "/down":
            redirect(self, f"http://127.0.0.1:{plain.server_port}/landing")
        elif self.path == "/seen":
            answer(self, 200, {"plain": plain_hits})
        else:
            answer(self, 404, {"error": "not_found"})

    def log_message(self, *args):
        pass


def answer(handler, status, body):
    data = json.dumps(body).encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


def redirect(handler, location):
    handler.send_response(302)
    handler.send_header("Location", location)
    handler.send_header("Content-Length", "0")
    handler.end_headers()


cert, key, ports_file = sys.argv[1:4]
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Plain)
secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Secure)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=plain.serve_forever, daemon=True).start()
with open(ports_file, "w") as f:
    f.write(f"{secure.server_port} {plain.server_port}\n")
secure.serve_forever()
