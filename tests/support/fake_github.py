#!/usr/bin/python3
"""A scripted HTTPS server on 127.0.0.1 standing in for the GitHub API and its
download host, for the release tests.

  fake_github.py --cert C --key K --routes R --log L --port-file P

Beside it runs a plain-HTTP proxy that tunnels CONNECT requests to 127.0.0.1
(and nowhere else). Once both listen, the port file holds the server's port and
the proxy's, separated by a space.

The routes file is a JSON object from request path to response:
  status       status code (200)
  headers      extra response headers
  body         text; "{base}" becomes the server's own https://127.0.0.1:port,
               "{other_host}" the same server as https://localhost:port
  body_file    a file whose bytes are the body
  redirect     a Location (relative or absolute, "{base}" and "{other_host}"
               expanded); status 302
  chunked      send the body in chunks without a Content-Length
  length       the Content-Length to announce instead of the body's size; the
               connection closes after the body, so a larger one cuts it short
  stall_after  bytes of the body to send before stalling ...
  stall        ... for this many seconds, then the rest
  stall_head   seconds to wait before answering at all
  drip         send the body a byte at a time, this many seconds apart
  rate         send the body at about this many bytes a second, in slices of 64 KiB
  sent_log     a file to which the CLOCK_MONOTONIC time (seconds) is appended
               once the last byte of the body is handed to the connection
Every request, to either, is appended to the log as
"METHOD<TAB>PATH<TAB>USER-AGENT<TAB>AUTHORIZATION" (the last empty when the
request had no Authorization header). The proxy answers a plain-http request
that names an absolute URL with a 405, after logging it.
An unknown path gets a 404 with a plain-text body.
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time


RATE_SLICE = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake-github"

    def setup(self):
        super().setup()
        # A body's last bytes leave when they are written, not once the client
        # acknowledges the ones before: the time of the last byte is then the
        # time it was sent.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("%s\n" % (format % args))

    def record(self):
        config = self.server.config
        with config["lock"]:
            with open(config["log"], "a", encoding="utf-8") as log:
                log.write("%s\t%s\t%s\t%s\n" % (self.command, self.path, self.headers.get("User-Agent", ""),
                                                self.headers.get("Authorization", "")))

    def do_GET(self):
        self.record()
        config = self.server.config
        route = config["routes"].get(self.path)
        if route is None:
            route = {"status": 404, "body": "no route for " + self.path}
        self.respond(route, config)

    def respond(self, route, config):
        time.sleep(route.get("stall_head", 0))
        status = route.get("status", 302 if "redirect" in route else 200)
        if "body_file" in route:
            with open(route["body_file"], "rb") as source:
                body = source.read()
        else:
            body = expand(route.get("body", "redirecting" if "redirect" in route else ""), config).encode()
        self.send_response(status)
        if "redirect" in route:
            self.send_header("Location", expand(route["redirect"], config))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(route.get("length", len(body))))
        if "length" in route:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()

        stall_after = route.get("stall_after", 0 if "stall" in route else len(body))
        self.send_body(body[:stall_after], route)
        if "stall" in route:
            time.sleep(route["stall"])
        self.send_body(body[stall_after:], route)
        if route.get("chunked"):
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        if "sent_log" in route:
            with open(route["sent_log"], "a", encoding="utf-8") as log:
                log.write("%.6f\n" % time.monotonic())

    def send_body(self, data, route):
        if not data:
            return
        if "drip" in route and len(data) > 1:
            for i in range(len(data)):
                self.send_body(data[i:i + 1], route)
                time.sleep(route["drip"])
            return
        if "rate" in route and len(data) > RATE_SLICE:
            start = time.monotonic()
            for sent in range(0, len(data), RATE_SLICE):
                # Each slice leaves when the rate allows it, whatever the sends before cost.
                time.sleep(max(0.0, start + sent / route["rate"] - time.monotonic()))
                self.send_body(data[sent:sent + RATE_SLICE], {k: v for k, v in route.items() if k != "rate"})
            return
        if route.get("chunked"):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        else:
            self.wfile.write(data)
        self.wfile.flush()


class ProxyHandler(Handler):
    def do_GET(self):
        self.record()
        self.send_error(405, "only CONNECT is served here")

    def do_CONNECT(self):
        self.record()
        host, _, port = self.path.rpartition(":")
        if host != "127.0.0.1":
            self.send_error(403, "only 127.0.0.1 is reached through this proxy")
            return
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        back = threading.Thread(target=pipe, args=(upstream, self.connection), daemon=True)
        back.start()
        pipe(self.connection, upstream)
        back.join()
        upstream.close()
        self.close_connection = True


def expand(text, config):
    return text.replace("{base}", config["base"]).replace("{other_host}", config["other_host"])


def pipe(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or hangs up is part of the tests.
        sys.stderr.write("connection from %s ended: %s\n" % (client_address, sys.exc_info()[1]))


def serve(args):
    with open(args.routes, encoding="utf-8") as source:
        routes = json.load(source)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    # The handshake happens in the request's own thread, so a client that
    # fails it never holds up the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    port = server.server_address[1]
    server.config = {"routes": routes, "log": args.log, "lock": threading.Lock(),
                     "base": "https://127.0.0.1:%d" % port, "other_host": "https://localhost:%d" % port}
    proxy = Server(("127.0.0.1", 0), ProxyHandler)
    proxy.config = server.config
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    with open(args.port_file + ".new", "w", encoding="utf-8") as out:
        out.write("%d %d\n" % (port, proxy.server_address[1]))
    os.rename(args.port_file + ".new", args.port_file)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cert", "--key", "--routes", "--log", "--port-file"):
        parser.add_argument(option, required=True)
    serve(parser.parse_args())


if __name__ == "__main__":
    main()
