#!/usr/bin/env python3
"""A local stand-in for the model's HTTP endpoint, so that the agent's turns complete offline.

The agent speaks the Responses wire API to a custom model provider: POST <base_url>/responses
with a JSON body, answered as server-sent events. The stand-in answers every request with one
assistant message that satisfies the turn's output schema: {"<key>": "<text>"} for the schema's
one required member. With --fail it answers 500 instead; with --hang it never answers.

Prints the port it listens on (127.0.0.1 only) as its first line; runs until stdin closes.
"""
import argparse
import http.server
import json
import sys
import threading

ANSWERS = {
    "markdown": "# Summary\n\n- The stand-in model summarised the transcript.",
    "transcript": "Hello, this is the cleaned transcript.",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        if self.server.hang:
            threading.Event().wait(600)
            return
        if self.server.fail:
            payload = json.dumps({"error": {"message": "The stand-in model refused the request."}}).encode()
            self.send_response(500)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        schema = ((body.get("text") or {}).get("format") or {}).get("schema") or {}
        key = (schema.get("required") or ["markdown"])[0]
        answer = json.dumps({key: ANSWERS.get(key, "stand-in answer")})
        events = [
            {"type": "response.created", "response": {"id": "resp_standin"}},
            {
                "type": "response.output_item.done",
                "item": {
                    "type": "message",
                    "role": "assistant",
                    "id": "msg_standin",
                    "content": [{"type": "output_text", "text": answer}],
                },
            },
            {
                "type": "response.completed",
                "response": {
                    "id": "resp_standin",
                    "usage": {
                        "input_tokens": 1,
                        "input_tokens_details": None,
                        "output_tokens": 1,
                        "output_tokens_details": None,
                        "total_tokens": 2,
                    },
                },
            },
        ]
        stream = "".join(f"event: {event['type']}\ndata: {json.dumps(event)}\n\n" for event in events).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(stream)))
        self.end_headers()
        self.wfile.write(stream)

    def do_GET(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fail", action="store_true")
    parser.add_argument("--hang", action="store_true")
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.fail = options.fail
    server.hang = options.hang
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
