// The reference for `vestrel-cli mine`: nostr-tools' minePow on the same template, as a whole
// process. Compare the two over many runs, e.g. with hyperfine:
//   hyperfine -N -r 15 'node bench/mine_nostr_tools.mjs 16' \
//     "sh -c 'echo {\"kind\":1,\"tags\":[],\"content\":\"bench\"} | build/src/cli/vestrel-cli mine --sec <hex> --bits 16'"
// Needs tests/chat/interop's npm packages (scripts/install-deps).
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/chat/interop/package.json'));
const { minePow } = require('nostr-tools/nip13');
const { finalizeEvent, generateSecretKey, getPublicKey } = require('nostr-tools/pure');

const bits = Number(process.argv[2] ?? 16);
const sk = generateSecretKey();
const unsigned = minePow(
  { kind: 1, tags: [], content: 'bench', created_at: Math.floor(Date.now() / 1000), pubkey: getPublicKey(sk) },
  bits,
);
process.stdout.write(JSON.stringify(finalizeEvent(unsigned, sk)) + '\n');
