#!/usr/bin/python3
"""A stand-in for the service's device API and for one VPN node's gate, for the road tests.

usage: service_stub.py CERT KEY API_IP LOG [--vpn GATE_IP GATE_PORT PEER_INTERFACE PEER_PUBLIC]
                       [--offer-update VERSION]

The device API (HTTPS on API_IP:443) answers the device's calls: token renewal, the device
configuration, the public address (the caller's source address), the VPN key (which also
admits the key on the wireguard-go peer PEER_INTERFACE) and the lease. With --vpn the
configuration holds one list with one server behind a required managed VPN profile, and the
gate (HTTP on GATE_IP:GATE_PORT) answers 204 to a POST of the lease token to /v1/lease;
without it the configuration has no lists. With --offer-update the configuration offers
VERSION as an optional update. Every call is one line of LOG: "<what> <detail>".
"""
import argparse
import json
import ssl
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("cert")
parser.add_argument("key")
parser.add_argument("api_ip")
parser.add_argument("log_path")
parser.add_argument("--vpn", nargs=4, metavar=("GATE_IP", "GATE_PORT", "PEER_INTERFACE", "PEER_PUBLIC"))
parser.add_argument("--offer-update", metavar="VERSION")
args = parser.parse_args()
api_ip, log_path = args.api_ip, args.log_path
gate_ip, gate_port, peer_if, peer_public = args.vpn or (None, "0", None, None)
LEASE_TOKEN = "road-lease-token"
NODE = {"code": "road1", "host": gate_ip, "gatePort": int(gate_port)}
state = {"device_key": None}
lock = threading.Lock()


def log(line):
    with lock, open(log_path, "a") as f:
        f.write(line + "\n")


def config_text():
    return (
        "[Interface]\n"
        "Address = 10.7.0.2/32\n"
        "[Peer]\n"
        f"PublicKey = {peer_public}\n"
        f"Endpoint = {gate_ip}:51820\n"
        f"AllowedIPs = 10.7.0.1/32, {api_ip}/32\n"
        "PersistentKeepalive = 5\n"
    )


def offered_update():
    return {
        "platform": "windows",
        "latestVersion": args.offer_update,
        "updateAvailable": True,
        "updateRequired": False,
        "installable": True,
        "url": f"https://example.invalid/download/NUVRA-{args.offer_update}-setup.exe",
        "notes": "",
    }


def device_config():
    config = {"lists": []}
    if args.offer_update:
        config["update"] = offered_update()
    if not args.vpn:
        return config
    vpn = {
        "kind": "nuvra",
        "required": True,
        "label": "VPN Teste",
        "serverId": "srv-road",
        "node": NODE,
        "publicKey": state["device_key"],
        "config": config_text() if state["device_key"] else None,
    }
    config["lists"] = [{"id": "road", "name": "Lista", "servers": [{"id": "srv-road", "vpn": vpn}]}]
    return config


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode() if length else ""

    def answer(self, status, value=None):
        data = b"" if value is None else json.dumps(value).encode()
        self.send_response(status)
        if value is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/v1/device/config":
            log("config " + ("keyed" if state["device_key"] else "unkeyed"))
            self.answer(200, device_config())
        elif self.path == "/v1/device/ip":
            log("ip " + self.client_address[0])
            self.answer(200, {"ip": self.client_address[0]})
        else:
            self.answer(404, {"error": "not_found"})

    def do_POST(self):
        body = self.body()
        if self.path == "/v1/device/token/refresh":
            log("token")
            self.answer(200, {"accessToken": "road-access", "expiresIn": 3600})
        elif self.path == "/v1/device/vpn/key":
            public = json.loads(body)["publicKey"]
            subprocess.run(["wg", "set", peer_if, "peer", public, "allowed-ips", "10.7.0.2/32"], check=True)
            state["device_key"] = public
            log("key " + public)
            self.answer(204)
        elif self.path == "/v1/device/vpn/lease":
            log("lease " + json.loads(body)["serverId"])
            self.answer(200, {"node": NODE, "token": LEASE_TOKEN})
        elif self.path == "/v1/lease":
            log("knock " + body)
            self.answer(204 if body == LEASE_TOKEN else 403)
        else:
            self.answer(404, {"error": "not_found"})


api = ThreadingHTTPServer((api_ip, 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
api.socket = context.wrap_socket(api.socket, server_side=True)
if args.vpn:
    gate = ThreadingHTTPServer((gate_ip, int(gate_port)), Handler)
    threading.Thread(target=gate.serve_forever, daemon=True).start()
log("ready")
api.serve_forever()
