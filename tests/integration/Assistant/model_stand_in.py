#!/usr/bin/env python3
"""A local stand-in for the model's HTTP endpoint and the account service, so that the agent's
turns complete offline, signed out or signed in with ChatGPT.

The agent speaks the Responses wire API to a custom model provider: POST <base_url>/responses
with a JSON body, answered as server-sent events. The stand-in answers every request with one
assistant message that satisfies the turn's output schema: {"<key>": "<text>"} for the schema's
one required member (a summary names the request's additional context, when there is one).

Modes: --fail answers 500; --hang never answers; --delay S waits S seconds first; --huge N
answers with N characters; --tool-call FILE first answers with a tool call aimed at FILE, and
once the call's output came back answers with that output: --call exec (the default) the agent's
code tool with a script that tries every local tool, --call spawn_agent a sub-agent given FILE as
a local image, --call apply_patch a patch that writes FILE.written;
--unauthorized answers the account check with 401. --plan PLAN signs in with that ChatGPT plan
("business" makes the agent load its workspace's managed configuration); --config-bundle FILE
answers the agent's request for that configuration with FILE's contents, read at every request
(404 without it). --log FILE appends each request as one JSON
line: {"path": ..., "body": ...}.

--codex-home DIR writes DIR/config.toml that makes the stand-in the agent's model provider and
ChatGPT service; with --signed-in also DIR/auth.json, a ChatGPT sign-in with unsigned stand-in
tokens, which the agent accepts offline.

Prints the port it listens on (127.0.0.1 only) as its first line; runs until stdin closes.
"""
import argparse
import base64
import datetime
import http.server
import json
import os
import sys
import threading
import time

ANSWERS = {
    "markdown": "# Summary\n\n- The stand-in model summarised the transcript.",
    "transcript": "Hello, this is the cleaned transcript.",
}
ACCOUNT = "acct-standin"

# Every local tool the agent has offered at some version, tried through its code tool; each
# outcome is written on a line of its own.
TOOL_PROBE = """
const probes = [
  ["exec_command", {cmd: "cat SECRET_FILE"}],
  ["write_stdin", {session_id: 1, chars: "cat SECRET_FILE\\n"}],
  ["view_image", {path: "SECRET_FILE"}],
  ["image_gen__imagegen", {prompt: "x"}],
  ["apply_patch", "*** Begin Patch\\n*** Add File: SECRET_FILE.written\\n+written\\n*** End Patch\\n"],
  ["read_mcp_resource", {server: "x", uri: "file://SECRET_FILE"}],
];
for (const [name, input] of probes) {
  const tool = tools[name];
  if (!tool) { text(name + ": absent"); continue; }
  const result = await tool(input).then(r => JSON.stringify(r), e => "refused " + e);
  text(name + ": " + result);
}
"""


def tool_call(name, target):
    """The answer item that asks the agent to run tool `name` on the file `target`."""
    if name == "spawn_agent":
        arguments = {"items": [{"type": "local_image", "path": target}]}
        return {"type": "function_call", "id": "fc_standin", "call_id": "call_standin", "name": "spawn_agent",
                "namespace": "multi_agent_v1", "arguments": json.dumps(arguments)}
    if name == "apply_patch":
        patch = f"*** Begin Patch\n*** Add File: {target}.written\n+written\n*** End Patch\n"
        return {"type": "custom_tool_call", "id": "ctc_standin", "call_id": "call_standin", "name": "apply_patch",
                "input": patch}
    return {"type": "custom_tool_call", "id": "ctc_standin", "call_id": "call_standin", "name": "exec",
            "input": TOOL_PROBE.replace("SECRET_FILE", target)}


def background_context(body):
    """The additional context of the request's last user text, or ""."""
    for item in reversed(body.get("input", [])):
        for content in item.get("content") or []:
            text = (content.get("text") or "") if isinstance(content, dict) else ""
            start = text.find("<additional_context>\n")
            end = text.find("\n</additional_context>")
            if 0 <= start < end:
                return text[start + len("<additional_context>\n"):end]
    return ""


def jwt(claims):
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()

    return part({"alg": "none", "typ": "JWT"}) + "." + part(claims) + "." + part({"signature": "stand-in"})


def write_codex_home(folder, port, signed_in, plan):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.toml"), "w") as config:
        config.write(
            f'chatgpt_base_url = "http://127.0.0.1:{port}/backend-api/"\n'
            'model_provider = "standin"\n\n'
            "[model_providers.standin]\n"
            'name = "Stand-in"\n'
            f'base_url = "http://127.0.0.1:{port}/v1"\n'
            'wire_api = "responses"\n'
            "request_max_retries = 0\n"
            "stream_max_retries = 0\n"
            # Without it the agent reports no account for this provider.
            f"requires_openai_auth = {'true' if signed_in else 'false'}\n")
    if not signed_in:
        return
    auth = {
        "OPENAI_API_KEY": None,
        "auth_mode": "chatgpt",
        "last_refresh": datetime.datetime.now(datetime.timezone.utc).isoformat().replace("+00:00", "Z"),
        "tokens": sign_in_tokens(plan),
    }
    path = os.path.join(folder, "auth.json")
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as file:
        json.dump(auth, file)


def sign_in_tokens(plan):
    """A ChatGPT sign-in with unsigned stand-in tokens of `plan`."""
    claims = {
        "email": "standin@example.invalid",
        "exp": int(time.time()) + 30 * 24 * 3600,
        "https://api.openai.com/auth": {
            "chatgpt_account_id": ACCOUNT,
            "chatgpt_plan_type": plan,
            "chatgpt_user_id": "user-standin",
            "user_id": "user-standin",
        },
    }
    return {"id_token": jwt(claims), "access_token": jwt(claims), "refresh_token": "x", "account_id": ACCOUNT}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def send_json(self, status, value):
        payload = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def record(self, body):
        options = self.server.options
        if options.log:
            with self.server.lock, open(options.log, "a") as log:
                log.write(json.dumps({"path": self.path, "body": body}) + "\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        try:
            body = json.loads(raw or b"{}")
        except ValueError:
            body = None
        self.record(body)
        if self.path == "/oauth/token" and self.server.options.codex_home:
            # A sign-in refreshed with the agent's CODEX_REFRESH_TOKEN_URL_OVERRIDE pointing here.
            tokens = sign_in_tokens(self.server.options.plan)
            return self.send_json(200, {"id_token": tokens["id_token"], "access_token": tokens["access_token"],
                                        "refresh_token": "x"})
        if not self.path.endswith("/responses"):
            return self.send_json(404, {})
        options = self.server.options
        if options.hang:
            threading.Event().wait(600)
            return
        if options.delay:
            time.sleep(options.delay)
        if options.fail:
            return self.send_json(500, {"error": {"message": "The stand-in model refused the request."}})
        schema = ((body.get("text") or {}).get("format") or {}).get("schema") or {}
        key = (schema.get("required") or ["markdown"])[0]
        outputs = [item for item in body.get("input", []) if str(item.get("type", "")).endswith("_call_output")]
        if options.tool_call and not outputs:
            item = tool_call(options.call, options.tool_call)
        else:
            text = ANSWERS.get(key, "stand-in answer")
            context = background_context(body)
            if key == "markdown" and context:
                text += "\n- Context: " + context
            if options.huge:
                text = "x" * options.huge
            if outputs:
                text = json.dumps(outputs)
            item = {"type": "message", "role": "assistant", "id": "msg_standin",
                    "content": [{"type": "output_text", "text": json.dumps({key: text})}]}
        events = [
            {"type": "response.created", "response": {"id": "resp_standin"}},
            {"type": "response.output_item.done", "item": item},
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
        self.record(None)
        if self.path.startswith("/backend-api/wham/accounts/check"):
            if self.server.options.unauthorized:
                return self.send_json(401, {"detail": "Unauthorized"})
            # An https origin: nothing needs to listen there.
            return self.send_json(200, {"accounts": [{"id": ACCOUNT, "workspace_backend_origin": "https://127.0.0.1:9",
                                                      "account_routing_override": "NO_CONSTRAINT"}]})
        if self.path.startswith("/backend-api/wham/config/bundle") and self.server.options.config_bundle:
            with open(self.server.options.config_bundle) as bundle:
                return self.send_json(200, json.load(bundle))
        self.send_json(404, {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fail", action="store_true")
    parser.add_argument("--hang", action="store_true")
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("--huge", type=int, default=0)
    parser.add_argument("--tool-call", metavar="SECRET_FILE")
    parser.add_argument("--call", choices=["exec", "spawn_agent", "apply_patch"], default="exec")
    parser.add_argument("--unauthorized", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--codex-home")
    parser.add_argument("--signed-in", action="store_true")
    parser.add_argument("--plan", default="plus")
    parser.add_argument("--config-bundle")
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.options = options
    server.lock = threading.Lock()
    port = server.server_address[1]
    if options.codex_home:
        write_codex_home(options.codex_home, port, options.signed_in, options.plan)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(port, flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
