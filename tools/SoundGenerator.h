// tools/SoundGenerator.h
// The game's own sounds, made from noise bursts with envelopes and one-pole filters, tones and sweeps,
// and encoded as Ogg Vorbis through libvorbisenc: every file of the built-in sound set under "snd/", the
// vehicle set of the first level's car, and the ambience. The result is the same on every run (a fixed
// generator seed per file and a fixed stream serial).
// Threads: any; nothing shared.
#pragma once

class TString;

// Writes every sound under folder (the data folder's "snd"), making its subfolders. False when a file
// cannot be encoded or written; the files written before stay.
bool writeGameSounds(const TString& folder);
// How many files writeGameSounds writes.
int gameSoundCount();
