"""Test certificates made with the openssl command line: one test root that the
Wine prefix trusts, a server certificate for "localhost" signed by it, a
self-signed server certificate nobody trusts, and two code-signing
certificates ("Station A", "Station B") signed by the root for osslsigncode.
Besides: a second trusted root that issues its own "Station A" (same
subject, other issuer), and a "Station A" of the first root whose validity
ended long ago."""
import pathlib
import subprocess
import time


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def _ext(path, text):
    path.write_text(text)
    return str(path)


def make_pki(directory):
    d = pathlib.Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    done = d / "done"
    if done.exists() and (d / "root2.der").exists() and time.time() - done.stat().st_mtime < 7 * 86400:
        return d  # made less than a week ago; they last 30 days
    days = "30"
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt",
             "-days", days, "-subj", "/CN=Update Test Root",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("x509", "-in", "root.crt", "-outform", "DER", "-out", "root.der", cwd=d)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root2.key", "-out", "root2.crt",
             "-days", days, "-subj", "/CN=Update Test Root 2",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("x509", "-in", "root2.crt", "-outform", "DER", "-out", "root2.der", cwd=d)

    def issue(name, subject, extensions, root="root"):
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                 "-subj", subject, cwd=d)
        ext = _ext(d / f"{name}.ext", extensions)
        _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{root}.crt", "-CAkey", f"{root}.key",
                 "-CAcreateserial", "-out", f"{name}.crt", "-days", days, "-extfile", ext, cwd=d)

    issue("server", "/CN=localhost",
          "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
          "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,DNS:update.test\n")
    for name, cn in (("signer-a", "Station A"), ("signer-b", "Station B")):
        issue(name, f"/CN={cn}/O=Update Test",
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n")
    code_signing = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n"
    issue("signer-a2", "/CN=Station A/O=Update Test", code_signing, root="root2")
    # Station A again, from the first root, valid for a month two years ago
    # (`openssl ca` is the one command that takes explicit dates).
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer-a-expired.key", "-out",
             "signer-a-expired.csr", "-subj", "/CN=Station A/O=Update Test", cwd=d)
    _ext(d / "ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                       "serial = ca.serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                       "[any]\ncommonName = supplied\norganizationName = optional\n")
    (d / "index.txt").write_text("")
    (d / "ca.serial").write_text("1000\n")
    _openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "root.crt", "-keyfile", "root.key", "-notext",
             "-in", "signer-a-expired.csr", "-out", "signer-a-expired.crt", "-startdate", "20240101000000Z",
             "-enddate", "20240201000000Z", "-extfile", _ext(d / "signer-a-expired.ext", code_signing), cwd=d)
    # The subject of Station A on a certificate no trusted root issued.
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "impostor-a.key", "-out",
             "impostor-a.crt", "-days", days, "-subj", "/CN=Station A/O=Update Test",
             "-addext", "keyUsage=digitalSignature", "-addext", "extendedKeyUsage=codeSigning", cwd=d)
    # Same names, no trusted root behind it.
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "untrusted.key", "-out",
             "untrusted.crt", "-days", days, "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost", cwd=d)
    (d / "done").write_text("ok\n")
    return d


def sign(pki_dir, signer, source, target):
    """Authenticode-signs `source` into `target` with signer-a, signer-b, signer-a2,
    signer-a-expired or impostor-a."""
    d = pathlib.Path(pki_dir)
    chain = d / f"{signer}-chain.crt"
    root = "root2.crt" if signer == "signer-a2" else "root.crt"
    issuer = "" if signer.startswith("impostor") else (d / root).read_text()
    chain.write_text((d / f"{signer}.crt").read_text() + issuer)
    target = pathlib.Path(target)
    target.unlink(missing_ok=True)  # osslsigncode will not overwrite
    subprocess.run(["osslsigncode", "sign", "-certs", str(chain), "-key", str(d / f"{signer}.key"),
                    "-h", "sha256", "-in", str(source), "-out", str(target)],
                   check=True, capture_output=True)
