#!/usr/bin/env python3
# A stand-in for the agent's app server: answers the handshake, the account (signed
# in with ChatGPT), thread/start and turn/start, and appends every turn to
# $HOME/turns.jsonl so that tests can read what was sent.
import json
import os
import sys

threads = 0
turns = 0
log_path = os.path.join(os.environ["HOME"], "turns.jsonl")


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


for line in sys.stdin:
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message:
        continue
    method = message.get("method", "")
    params = message.get("params", {})
    ident = message["id"]
    if method == "initialize":
        send({"id": ident, "result": {"userAgent": "fake-app-server"}})
    elif method == "account/read":
        send({"id": ident, "result": {"account": {"type": "chatgpt"}}})
    elif method == "thread/start":
        threads += 1
        send({"id": ident, "result": {"thread": {"id": "thread-%d" % threads}}})
    elif method == "turn/start":
        turns += 1
        turn_id = "turn-%d" % turns
        text = params["input"][0]["text"]
        with open(log_path, "a") as log:
            log.write(json.dumps({"thread": params["threadId"], "text": text}) + "\n")
        send({"id": ident, "result": {"turn": {"id": turn_id, "status": "inProgress", "items": []}}})
        answer = json.dumps({"markdown": "# Summary %d" % turns})
        send({"method": "turn/completed",
              "params": {"turn": {"id": turn_id, "status": "completed",
                                  "items": [{"type": "agentMessage", "text": answer}]}}})
    else:
        send({"id": ident, "result": {}})
