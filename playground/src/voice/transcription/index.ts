export { TranscriptionTool } from './TranscriptionTool';
export { TranscriptButton } from './TranscriptButton';
export { queueVoiceTranscription, transcribeMaterial, transcriptButtonLabel, probeAudioTracks } from './transcribeMaterial';
export { TranscriptionContext, useTranscription, useTranscriptionState, type TranscriptionState } from './useTranscription';
export { transcriptionCalls, type TranscriptionCalls } from './transcriptionCalls';
