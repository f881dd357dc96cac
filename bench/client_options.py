"""The command-line options the Python benchmark clients share: where the
server is, who signs in, and how the connection is secured."""


def add_server_options(parser):
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--timeout", type=float, default=600.0)
    security = parser.add_mutually_exclusive_group()
    security.add_argument("--tls", action="store_true", help="TLS from the first byte (POP3S)")
    security.add_argument("--starttls", action="store_true", help="STLS after the greeting")
    parser.add_argument("--ca", default=None, help="PEM file of the certificate authority to trust")
