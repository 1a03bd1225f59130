#!/usr/bin/env python3
"""Delays and drops the datagrams that an iptables NFQUEUE rule hands over,
for a kernel without the netem queueing discipline: each queued packet's
verdict is held back (so the kernel keeps the packet meanwhile) or it is
dropped. The arguments follow netem's: delay <time> [<jitter>], loss <n>%.

  lo_netem.py <queue number> delay 60ms 20ms
  lo_netem.py <queue number> loss 10%

Runs until it is ended by a signal. Speaks nfnetlink_queue over a raw
netlink socket, so that it needs nothing beyond Python itself.
"""
import heapq
import random
import select
import signal
import socket
import struct
import sys
import time

NETLINK_NETFILTER = 12
NFNL_SUBSYS_QUEUE = 3
NFQNL_MSG_PACKET, NFQNL_MSG_VERDICT, NFQNL_MSG_CONFIG = 0, 1, 2
NFQA_CFG_CMD, NFQA_CFG_PARAMS = 1, 2
NFQNL_CFG_CMD_BIND = 1
NFQNL_COPY_META = 1
NFQA_PACKET_HDR = 1
NFQA_VERDICT_HDR = 2
NF_DROP, NF_ACCEPT = 0, 1
NLM_F_REQUEST = 1
NLMSG_ERROR = 2


def seconds(text):
    for unit, scale in (("ms", 1e-3), ("us", 1e-6), ("s", 1.0)):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * scale
    return float(text) * 1e-6  # netem's bare number is microseconds


def parse(args):
    delay = jitter = loss = 0.0
    i = 0
    while i < len(args):
        if args[i] == "delay":
            delay = seconds(args[i + 1])
            i += 2
            if i < len(args) and args[i][0].isdigit():
                jitter = seconds(args[i])
                i += 1
        elif args[i] == "loss":
            loss = float(args[i + 1].rstrip("%")) / 100
            i += 2
        else:
            sys.exit(f"lo_netem: unknown option {args[i]} (delay <t> [<jitter>], loss <n>%)")
    return delay, jitter, loss


def attr(kind, payload):
    size = 4 + len(payload)
    return struct.pack("=HH", size, kind) + payload + b"\0" * ((4 - size % 4) % 4)


def message(sock, kind, queue, attrs, seq):
    body = struct.pack("!BBH", socket.AF_UNSPEC, 0, queue) + b"".join(attrs)
    head = struct.pack("=IHHII", 16 + len(body), (NFNL_SUBSYS_QUEUE << 8) | kind, NLM_F_REQUEST, seq, 0)
    sock.send(head + body)


def packet_ids(data):
    """The ids of the queued packets in one receive buffer."""
    at = 0
    while at + 16 <= len(data):
        size, kind = struct.unpack_from("=IH", data, at)
        if size < 16:
            break
        if kind == (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET:
            a = at + 20
            while a + 4 <= at + size:
                alen, akind = struct.unpack_from("=HH", data, a)
                if alen < 4:
                    break
                if akind & 0x7FFF == NFQA_PACKET_HDR:
                    yield struct.unpack_from("!I", data, a + 4)[0]
                a += (alen + 3) & ~3
        elif kind == NLMSG_ERROR:
            err = struct.unpack_from("=i", data, at + 16)[0]
            if err:
                sys.exit(f"lo_netem: netlink error {err}")
        at += (size + 3) & ~3


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    queue = int(sys.argv[1])
    delay, jitter, loss = parse(sys.argv[2:])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_NETFILTER)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    sock.bind((0, 0))
    message(sock, NFQNL_MSG_CONFIG, queue, [attr(NFQA_CFG_CMD, struct.pack("!BxH", NFQNL_CFG_CMD_BIND, socket.AF_INET))], 1)
    message(sock, NFQNL_MSG_CONFIG, queue, [attr(NFQA_CFG_PARAMS, struct.pack("!IB", 0, NFQNL_COPY_META))], 2)
    due = []  # (time, id): the verdicts held back
    seq = 3
    print(f"lo_netem: queue {queue}: delay {delay * 1e3:.0f} ms, jitter {jitter * 1e3:.0f} ms, loss {loss * 100:.1f}%", flush=True)
    while True:
        wait = max(0.0, due[0][0] - time.monotonic()) if due else None
        if select.select([sock], [], [], wait)[0]:
            now = time.monotonic()
            for pid in packet_ids(sock.recv(1 << 16)):
                if random.random() < loss:
                    message(sock, NFQNL_MSG_VERDICT, queue, [attr(NFQA_VERDICT_HDR, struct.pack("!II", NF_DROP, pid))], seq)
                else:
                    heapq.heappush(due, (now + max(0.0, random.uniform(delay - jitter, delay + jitter)), pid))
                seq += 1
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, pid = heapq.heappop(due)
            message(sock, NFQNL_MSG_VERDICT, queue, [attr(NFQA_VERDICT_HDR, struct.pack("!II", NF_ACCEPT, pid))], seq)
            seq += 1


if __name__ == "__main__":
    main()
