// A private sound server for the voice tests: a PulseAudio daemon of its own
// with a null sink "vsink", whose monitor is the only source and so the
// default microphone. Speech played into the sink is what the program hears.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const kSinkName = 'vsink';
export const kSourceName = `${kSinkName}.monitor`;
const kNullSinkModule = 'module-null-sink';
const kNullSinkArguments = `sink_name=${kSinkName}`;
const kServerStartTimeoutMs = 60000;
const kServerPollIntervalMs = 100;
const kToolTimeoutMs = 60000;
const kServerProgram = 'pulseaudio';

/**
 * Why the voice tests cannot run here, or null when they can. Only a missing
 * sound server counts: the tools that come with it, and the speech
 * synthesiser, are plain requirements whose absence fails the tests.
 */
export function missingSoundServer() {
  const found = spawnSync('sh', ['-c', `command -v ${kServerProgram}`]).status === 0;
  return found ? null : `${kServerProgram} is not installed`;
}

function run(program, args, env) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { env, timeout: kToolTimeoutMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program} ${args.join(' ')}: ${error.message} ${stderr}`));
      else resolve(stdout);
    });
  });
}

/**
 * Starts the daemon, its sink named `description` when given. Returns
 * {programEnv, play(file), speak(text, file), unloadSource(), reloadSource(),
 * hang(), resume(), stop()}; programEnv points a program at this server and
 * nothing else.
 */
export async function startSoundServer({ description } = {}) {
  // The description names the sink and so its monitor, the microphone; it
  // is one word, since the module's arguments split at blanks.
  const sinkArguments = description === undefined ? kNullSinkArguments : `${kNullSinkArguments} sink_properties=device.description=${description}`;
  const runtime = await mkdtemp(join(tmpdir(), 'mivora-pulse-'));
  // Clients and the daemon share nothing but the socket path: no cookie, no
  // autospawn of a server of the user's own.
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime, PULSE_SERVER: `unix:${runtime}/pulse/native` };
  const daemon = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
    '--load=module-native-protocol-unix auth-anonymous=1',
    `--load=${kNullSinkModule} ${sinkArguments}`,
  ], { env, stdio: 'ignore' });
  let exited = false;
  const gone = new Promise((resolve) => daemon.on('exit', () => {
    exited = true;
    resolve();
  }));

  const deadline = Date.now() + kServerStartTimeoutMs;
  for (;;) {
    try {
      await run('pactl', ['info'], env);
      break;
    } catch (error) {
      if (exited || Date.now() > deadline) {
        daemon.kill('SIGKILL');
        await rm(runtime, { recursive: true, force: true });
        throw new Error(`the private sound server did not start: ${error.message}`);
      }
      await sleep(kServerPollIntervalMs);
    }
  }

  async function nullSinkModules() {
    const listed = await run('pactl', ['list', 'short', 'modules'], env);
    return listed.split('\n').filter((line) => line.split('\t')[1] === kNullSinkModule).map((line) => line.split('\t')[0]);
  }

  return {
    programEnv: { PULSE_SERVER: env.PULSE_SERVER },
    play: (file) => run('paplay', ['-d', kSinkName, file], env),
    speak: (text, file) => run('espeak-ng', ['-w', file, text], env),
    // The microphone disappears as a unplugged one does: its source goes.
    unloadSource: async () => {
      for (const index of await nullSinkModules()) await run('pactl', ['unload-module', index], env);
    },
    reloadSource: () => run('pactl', ['load-module', kNullSinkModule, sinkArguments], env),
    // A hung server: it keeps its socket but answers nothing until resumed.
    hang: () => daemon.kill('SIGSTOP'),
    resume: () => daemon.kill('SIGCONT'),
    stop: async () => {
      if (!exited) {
        daemon.kill('SIGCONT');
        daemon.kill('SIGKILL');
      }
      await gone;
      await rm(runtime, { recursive: true, force: true });
    },
  };
}
