"""The settings file that tests/e2e/run.sh writes next to the e2e build."""
from __future__ import annotations

import json
import os
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
DEFAULT_PATH = ROOT / "build" / "e2e" / "e2e-settings.json"


@dataclass(frozen=True)
class Release:
    endpoint: str          # the manifest URL compiled into the program
    port: int              # where the release server must listen (127.0.0.1)
    public_key: Path       # minisign public key compiled into the program
    secret_key: Path       # its secret half, without password (minisign -W)
    ca_cert: Path          # authority that signed server_cert; pass as SSL_CERT_FILE
    server_cert: Path      # certificate for 127.0.0.1
    server_key: Path


@dataclass(frozen=True)
class Settings:
    build: Path            # the e2e build directory
    binary: Path           # the program under test
    development_binary: Path  # the same program built with OSTREL_DEVELOPMENT=ON
    args: list[str]
    browser_name: str
    browser_version: str
    identifier: str
    page_url: str
    page_port: int
    release: Release


def load() -> Settings:
    path = Path(os.environ.get("OSTREL_E2E_SETTINGS", DEFAULT_PATH))
    raw = json.loads(path.read_text())
    release = {k: (Path(v) if k not in ("endpoint", "port") else v)
               for k, v in raw.pop("release").items()}
    raw["binary"] = Path(raw["binary"])
    raw["development_binary"] = Path(raw["development_binary"])
    raw["build"] = Path(raw["build"])
    return Settings(release=Release(**release), **raw)
