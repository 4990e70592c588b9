#!/usr/bin/env python3
"""A Vorlane that is not to be trusted, for tests: it serves the automation
socket, prints every request line it receives ("request <line>"), and answers
as told:
  plain  every call with true (IsVorlaneRunning included)
  deep   IsVorlaneRunning with true, every other call with a result nested
         100,000 levels deep (200 KB)
usage: fake_vorlane.py MODE SOCKET_PATH"""
import json
import socket
import sys
import threading

DEPTH = 100000


def answer(mode, line):
    try:
        request = json.loads(line)
        identifier = request.get("id")
        operation = request.get("op")
    except ValueError:
        return None
    if mode == "deep" and operation != "IsVorlaneRunning":
        return '{"id":%d,"result":%s%s}\n' % (identifier, "[" * DEPTH, "]" * DEPTH)
    return '{"id":%d,"result":true}\n' % identifier


def serve(mode, client):
    buffer = b""
    with client:
        while True:
            chunk = client.recv(65536)
            if not chunk:
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                text = line.decode("utf-8", "replace")
                print("request " + text[:200], flush=True)
                reply = answer(mode, text)
                if reply is None:
                    return
                client.sendall(reply.encode())


def main():
    mode = sys.argv[1]
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(sys.argv[2])
    listener.listen(16)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(mode, client), daemon=True).start()


if __name__ == "__main__":
    main()
