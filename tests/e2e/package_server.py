#!/usr/bin/env python3
"""A package server for the end-to-end tests: serves the files of one folder over HTTP on
127.0.0.1 only, on a free port that it prints as its first line of output.

Options shape the test: --delay holds every answer back (so a status text stays on screen long
enough to be seen), --rate sends the content no faster than so many bytes a second (so a
download takes a while and shows its progress), --not-found answers 404 for a path even when
the file exists, --log writes one JSON line per request (so a test can prove that no request
was made), and --time-limit makes the server end by itself however the test went.
"""
import argparse
import http.server
import json
import os
import sys
import time


def write_paced(out, body, rate):
    """Writes the body in slices of a twentieth of the rate, one every 50 ms at most; bounded by
    the body's length."""
    if not rate:
        out.write(body)
        return
    step = max(1, int(rate) // 20)
    start = time.monotonic()
    for at in range(0, len(body), step):
        out.write(body[at:at + step])
        out.flush()
        due = start + (at + step) / rate
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)


def make_handler(root, delay, not_found, log, rate=0):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            started = time.time()
            time.sleep(delay)
            path = self.path.split("?", 1)[0]
            name = os.path.normpath(path.lstrip("/"))
            full = os.path.join(root, name)
            if (path in not_found or name.startswith("..") or os.path.isabs(name)
                    or not os.path.isfile(full)):
                status, body, kind = 404, b"<html><body>404 Not Found</body></html>", "text/html"
            else:
                with open(full, "rb") as f:
                    status, body, kind = 200, f.read(), "application/zip"
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            write_paced(self.wfile, body, rate)
            self.wfile.flush()
            if log:
                record = {"method": "GET", "path": self.path, "status": status,
                          "bytes": len(body), "started": started, "finished": time.time()}
                with open(log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record) + "\n")

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="folder whose files are served")
    parser.add_argument("--delay", type=float, default=0.0, help="seconds before each answer")
    parser.add_argument("--not-found", action="append", default=[], metavar="PATH",
                        help="answer 404 for this request path (repeatable)")
    parser.add_argument("--rate", type=float, default=0.0,
                        help="bytes a second at most for the content (0: as fast as it goes)")
    parser.add_argument("--log", help="file that gets one JSON line per request")
    parser.add_argument("--time-limit", type=float, default=120.0,
                        help="seconds after which the server ends by itself")
    args = parser.parse_args()

    handler = make_handler(os.path.abspath(args.root), args.delay, set(args.not_found), args.log,
                           args.rate)
    server = http.server.HTTPServer(("127.0.0.1", 0), handler)
    server.timeout = 0.2
    print(server.server_address[1], flush=True)
    deadline = time.monotonic() + args.time_limit
    with server:
        while time.monotonic() < deadline:
            server.handle_request()
    return 0


if __name__ == "__main__":
    sys.exit(main())
