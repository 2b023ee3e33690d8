// Runs benchmark programs written in TypeScript through Vite's module runner,
// which compiles them the way the application is compiled, so they need no
// build step. Usage: node bench/run.mjs [file.bench.ts ...]; without files it
// runs every *.bench.ts beside this script. The machine's load is printed
// before and after each, since every figure depends on it.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const benchDirectory = dirname(fileURLToPath(import.meta.url));
const requested = process.argv.slice(2);
const files =
  requested.length > 0
    ? requested.map((file) => resolve(file))
    : readdirSync(benchDirectory)
        .filter((name) => name.endsWith('.bench.ts'))
        .sort()
        .map((name) => join(benchDirectory, name));

function machineLoad() {
  try {
    return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 4).join(' ');
  } catch {
    return 'unknown';
  }
}

for (const file of files) {
  console.log(`machine load (/proc/loadavg): ${machineLoad()}`);
  await runnerImport(file, { configFile: false, logLevel: 'silent' });
  console.log(`machine load (/proc/loadavg): ${machineLoad()}`);
}
