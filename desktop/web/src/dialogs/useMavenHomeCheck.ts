// Checks the typed Maven home once the text has rested for 200 ms, so typing a
// path sends one inspect_maven_home for the final text, and an answer for a
// text that is no longer in the field (or for a closed editor) is dropped.

import { useEffect, useRef, useState } from 'react';
import { cmd } from '../bridge';
import { errorText } from '../common/format';
import { editorTexts } from '../texts';

export const mavenCheckDelayMs = 200;

export function useMavenHomeCheck(mavenHome: string): { note: string; error: string } {
  const [note, setNote] = useState('');
  const [error, setError] = useState('');
  const current = useRef(mavenHome);
  current.current = mavenHome;

  useEffect(() => {
    const path = mavenHome.trim();
    if (path === '') {
      setNote('');
      setError('');
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      cmd.inspectMavenHome(path).then(
        (info) => {
          if (!live || current.current !== mavenHome) return;
          setNote(info.version ? editorTexts.mavenVersionNote(info.version) : '');
          setError(info.error ?? '');
        },
        (e) => {
          if (!live || current.current !== mavenHome) return;
          setNote('');
          setError(errorText(e));
        },
      );
    }, mavenCheckDelayMs);
    return () => {
      // A new text restarts the wait; it also voids the answer to this one.
      live = false;
      clearTimeout(timer);
    };
  }, [mavenHome]);

  return { note, error };
}
