// What every archive flow of the workspace window needs from the window: its
// one busy label, its counted native calls and its file message.

export interface ArchiveFlowHost {
  runBusyTask(label: string, task: () => Promise<unknown>): Promise<void>;
  trackNativeCall<Result>(task: () => Promise<Result>): Promise<Result>;
  busyLabel(): string;
  setBusyLabel(label: string): void;
  showFileMessage(text: string): void;
}
