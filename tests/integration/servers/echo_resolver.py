#!/usr/bin/env python3
"""A naive DNS server for tests: answers every datagram, an answer included, with the
datagram itself and the QR bit set, and appends one line per datagram to --log. Two
forwarders that answer each other through it would loop for ever. With --delay each
answer leaves that many seconds after its datagram came, the others' meanwhile: queries
stay on their way for as long; with --rcode each answer carries that return code
(5: REFUSED)."""
import argparse
import collections
import select
import socket
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.5")
    parser.add_argument("--log", required=True)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--rcode", type=int, default=None)
    args = parser.parse_args()
    family = socket.AF_INET6 if ":" in args.address else socket.AF_INET
    server = socket.socket(family, socket.SOCK_DGRAM)
    server.bind((args.address, 53))
    due = collections.deque()  # (when, answer, client), in the order they came
    with open(args.log, "a", buffering=1) as log:
        while True:
            wait = max(0.0, due[0][0] - time.monotonic()) if due else None
            if select.select([server], [], [], wait)[0]:
                data, client = server.recvfrom(65535)
                log.write(f"datagram from {client[0]}:{client[1]}\n")
                if len(data) > 3:
                    flags = data[3] if args.rcode is None else (data[3] & 0xF0) | args.rcode
                    data = data[:2] + bytes([data[2] | 0x80, flags]) + data[4:]
                due.append((time.monotonic() + args.delay, data, client))
            while due and due[0][0] <= time.monotonic():
                _, data, client = due.popleft()
                server.sendto(data, client)


if __name__ == "__main__":
    main()
