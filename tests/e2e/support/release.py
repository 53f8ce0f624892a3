"""Signing artifacts for the loopback release server with the e2e key pair."""
from __future__ import annotations

import base64
import subprocess
import tempfile
from pathlib import Path

from .settings import Release


def signature_text(release: Release, data: bytes, trusted_comment: str | None = None) -> str:
    """The manifest's "signature" for data: base64 of its minisign signature
    file, with minisign's own trusted comment unless one is given."""
    with tempfile.TemporaryDirectory(prefix="ostrel-sign-") as work:
        artifact, signature = Path(work, "artifact"), Path(work, "artifact.minisig")
        artifact.write_bytes(data)
        comment = ["-t", trusted_comment] if trusted_comment is not None else []
        subprocess.run(["minisign", "-S", "-s", str(release.secret_key), "-m", str(artifact),
                        "-x", str(signature), *comment], check=True, timeout=30,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return base64.b64encode(signature.read_bytes()).decode()


def trust_env(release: Release) -> dict[str, str]:
    """Environment that makes the program trust the release server's certificate."""
    return {"SSL_CERT_FILE": str(release.ca_cert)}
