#!/usr/bin/env python3
"""A Vorlane that is not to be trusted, for tests: it serves the automation
socket, prints every request line it receives ("request <line>"), and answers
as told:
  plain  every call with true (IsVorlaneRunning included)
  deep   IsVorlaneRunning with true, every other call with a result nested
         100,000 levels deep (200 KB)
  flood  a show that floods its reader: layer 1 lists 100,000 shots, each named
         with 900 KB; layer 2's second shot is named with bytes that are not
         UTF-8; layers 3 to 5 hold three plain shots ("S1" to "S3"); nothing is in
         preview or live, no toggle is on
usage: fake_vorlane.py MODE SOCKET_PATH"""
import json
import socket
import sys
import threading

DEPTH = 100000


FLOOD_COUNTS = {1: 100000, 2: 4, 3: 4, 4: 4, 5: 4}
FLOOD_NAME_BYTES = 900 * 1024


def flood(connection, operation, arguments):
    """The flood show's answer to one call, as the JSON text of its result."""
    layer = connection.get("layer", 0)
    if operation == "SwitchLayer":
        connection["layer"] = arguments[0] if arguments[0] in FLOOD_COUNTS else 0
        return "true" if connection["layer"] else "false"
    if operation == "GetShotCount":
        return str(FLOOD_COUNTS.get(layer, 0))
    if operation in ("GetShotIDByIndex", "GetShotNameWithIndex"):
        position = arguments[0]
        if not layer or not 1 <= position <= FLOOD_COUNTS[layer]:
            return "0" if operation == "GetShotIDByIndex" else "null"
        if operation == "GetShotIDByIndex":
            return str(layer * 1000000 + position)
        if position == 1:
            return '"Clear Layer"'
        if layer == 1:
            return '"%s"' % (("N%d " % position) + "x" * FLOOD_NAME_BYTES)
        if layer == 2 and position == 2:
            return '"Bad \xff\xfe name"'
        return '"S%d"' % (position - 1)
    if operation in ("GetShotIDByName",):
        return "0"
    if operation in ("IsShotIDInPreview", "IsShotIDLive", "IsActiveShot", "IsBroadcasting",
                     "IsRecording", "IsAutoLiveOn"):
        return "false"
    if operation in ("Go", "SetAutoLive", "StartBroadcast", "StopBroadcast", "StartRecording",
                     "StopRecording", "ToggleBroadcast", "ToggleRecord"):
        return "null"
    return "true"


def answer(mode, line, connection):
    try:
        request = json.loads(line)
        identifier = request.get("id")
        operation = request.get("op")
        arguments = request.get("args", [])
    except ValueError:
        return None
    if mode == "deep" and operation != "IsVorlaneRunning":
        return '{"id":%d,"result":%s%s}\n' % (identifier, "[" * DEPTH, "]" * DEPTH)
    if mode == "flood":
        return '{"id":%d,"result":%s}\n' % (identifier, flood(connection, operation, arguments))
    return '{"id":%d,"result":true}\n' % identifier


def serve(mode, client):
    buffer = b""
    connection = {}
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
                reply = answer(mode, text, connection)
                if reply is None:
                    return
                # Latin-1 keeps the flood show's stray bytes as they are written above.
                client.sendall(reply.encode("latin-1"))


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
