"""The time-stamping service answers as RFC 3161 clients expect: a query gets
a reply that openssl verifies against the test root, nonce included, and a
refusing service answers 500 without a reply."""
import pathlib
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import tsa  # noqa: E402


def post(url, query):
    request = urllib.request.Request(url, data=query, headers={"Content-Type": "application/timestamp-query"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.status, answer.headers["Content-Type"], answer.read()


def openssl(*args, cwd):
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, text=True).stdout


def main():
    with tempfile.TemporaryDirectory() as work_dir:
        work = pathlib.Path(work_dir)
        (work / "data").write_bytes(b"a build to stamp\n")
        openssl("ts", "-query", "-data", "data", "-sha256", "-cert", "-out", "query.tsq", cwd=work)

        service = tsa.start(work / "authority")
        try:
            status, kind, reply = post(service.url, (work / "query.tsq").read_bytes())
        finally:
            service.stop()
        assert (status, kind) == (200, "application/timestamp-reply"), (status, kind)
        (work / "reply.tsr").write_bytes(reply)
        # -verify checks the message digest, the nonce and the chain to the root.
        openssl("ts", "-verify", "-in", "reply.tsr", "-queryfile", "query.tsq", "-CAfile", str(service.root),
                cwd=work)
        text = openssl("ts", "-reply", "-in", "reply.tsr", "-text", cwd=work)
        assert "Status: Granted." in text, text

        refusing = tsa.start(work / "authority", refuse=True)
        try:
            post(refusing.url, (work / "query.tsq").read_bytes())
            raise AssertionError("a refusing service answered")
        except urllib.error.HTTPError as error:
            assert error.code == 500, error.code
        finally:
            refusing.stop()
    print("time-stamping service: reply verified, refusal answered 500")
    return 0


if __name__ == "__main__":
    sys.exit(main())
