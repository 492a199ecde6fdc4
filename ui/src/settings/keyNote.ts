// The line beside a key-cap, wherever a hot key can be set (Settings, the Headphones
// page, the first-run guide). A key the backend refused was put back to the one in
// force, so without the refusal beside it the user would take the old key for the
// new one: the refusal stands in the usual line until the backend takes a call again.

export interface KeyNote {
  text: string;
  err: boolean;
}

export function keyNote(refusal: string, usual: string): KeyNote {
  return refusal !== '' ? { text: refusal, err: true } : { text: usual, err: false };
}
