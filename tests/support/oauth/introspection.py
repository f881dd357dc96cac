#!/usr/bin/env python3
"""The OAuth2 tests' token introspection endpoint (RFC 7662) for Dovecot.

    introspection.py JWKS_URL

Listens on 127.0.0.1 on a port the system chooses and prints "PORT <n>".
POST /introspect with token=... answers {"active": true, "sub": ...} for a
token signed by a key of JWKS_URL (the authorization server's /jwks), not
expired and not revoked, else {"active": false}; each answer is printed as
"INTROSPECT active <sub>" or "INTROSPECT inactive <reason>". POST /revoke
with token=... revokes that token (the provider withdrew it). Stops on
SIGTERM or when its standard input closes.
"""
import json
import signal
import sys
import threading
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, HTTPServer

import jwt

jwks_url = sys.argv[1]
revoked = set()
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def keys():
    with opener.open(jwks_url, timeout=10) as answer:
        return jwt.PyJWKSet.from_dict(json.load(answer)).keys


def check(token):
    if token in revoked:
        return None, "revoked"
    try:
        kid = jwt.get_unverified_header(token).get("kid")
        key = next(k for k in keys() if k.key_id == kid)
        claims = jwt.decode(token, key.key, algorithms=["RS256"], options={"verify_aud": False})
    except StopIteration:
        return None, "unknown-key"
    except jwt.ExpiredSignatureError:
        return None, "expired"
    except jwt.InvalidTokenError as error:
        return None, type(error).__name__
    return claims, ""


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("ascii", "replace"))
        token = form.get("token", [""])[0]
        if self.path == "/revoke":
            revoked.add(token)
            self.answer({})
            return
        if self.path != "/introspect":
            self.send_error(404)
            return
        claims, reason = check(token)
        if claims is None:
            print(f"INTROSPECT inactive {reason}", flush=True)
            self.answer({"active": False})
        else:
            print(f"INTROSPECT active {claims.get('sub')}", flush=True)
            self.answer({"active": True, "sub": claims.get("sub"), "exp": claims.get("exp")})

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), Handler)
print(f"PORT {server.server_address[1]}", flush=True)
signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())


def watch_stdin():
    sys.stdin.read()
    server.shutdown()


threading.Thread(target=watch_stdin, daemon=True).start()
server.serve_forever()
