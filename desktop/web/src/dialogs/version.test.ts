import { describe, expect, it } from 'vitest';
import {
  canRunVersion,
  isValidVersion,
  openVersionPrompt,
  trimVersion,
  versionFilesNote,
  versionToSend,
  withPackageVersion,
} from './version';
import { versionTexts } from '../texts';

// The rows of the engine's own check (core/version/version_test.cpp,
// ParseVersion.Cases), in its order: the engine accepts exactly the texts for
// which it answers the trimmed version, so "执行" must be offered for those only.
const engineRows: [string, boolean][] = [
  ['1.2.3', true],
  ['1.0.0-rc.1', true],
  ['1.0.0+build.007', true],
  ['  2.0.0\u3000', true],
  ['0.0.0-0.a-b+001.x-y', true],
  ['1.2', false],
  ['01.2.3', false],
  ['1.2.3-01', false],
  ['1.2.3-', false],
  ['v1.2.3', false],
  ['1.2.3+', false],
  ['1.2.3+a..b', false],
  ['1.2.3-a_b', false],
  ['1.2.3.4', false],
  ['', false],
  [' \t ', false],
  ['1.0.0-' + 'a'.repeat(58), true],
  ['1.0.0-' + 'a'.repeat(59), false],
];

// The dialog's own examples, and the two characters on which String.trim and
// the engine's White_Space trim differ: the page must side with the engine.
const dialogRows: [string, boolean][] = [
  ['0.0.0', true],
  ['1.2.3-alpha.1', true],
  ['1.2.3-rc-1', true],
  ['1.2.3+001', true],
  ['1.2.3-alpha+build.5', true],
  ['1.2.3-alpha..1', false],
  ['1.2.3-0', true],
  ['1.2.3-0a', true],
  ['1.2.3-+b', false],
  ['1.2.3+b+c', false],
  ['1.2.3-a.', false],
  ['1..3', false],
  ['1.2.3 ', true],
  ['1.2 .3', false],
  ['１.2.3', false],
  ['\u00851.2.3\u0085', true],
  ['\ufeff1.2.3', false],
  [' '.repeat(10) + '1.0.0-' + 'a'.repeat(58) + ' '.repeat(10), true],
];

describe('isValidVersion', () => {
  it.each(engineRows)('engine row %j → %s', (text, valid) => {
    expect(isValidVersion(text)).toBe(valid);
  });
  it.each(dialogRows)('%j → %s', (text, valid) => {
    expect(isValidVersion(text)).toBe(valid);
  });
  it('sends the text trimmed the way the engine trims it', () => {
    expect(trimVersion('\u0085 1.0.1\u3000')).toBe('1.0.1');
    expect(trimVersion('\ufeff1.0.1')).toBe('\ufeff1.0.1');
  });
});

describe('set-version prompt', () => {
  const loading = openVersionPrompt('p1', 'build');
  const answer = { version: '1.0.0', files: ['package.json', 'src-tauri/tauri.conf.json'] };

  it('fills the read version unless the user has typed one', () => {
    expect(withPackageVersion(loading, answer)).toMatchObject({ version: '1.0.0', loading: false, files: answer.files });
    const typed = { ...loading, version: '2.0.0', touched: true };
    expect(withPackageVersion(typed, answer).version).toBe('2.0.0');
    const cleared = { ...loading, version: '', touched: true };
    expect(withPackageVersion(cleared, answer).version).toBe('');
  });

  it.each([
    ['loading', loading, versionTexts.loading],
    ['no files', { ...loading, loading: false }, '没有可写入的版本字段。'],
    ['one file', { ...loading, loading: false, files: ['package.json'] }, '会把 package.json 里的版本设成这个值。已经一致的文件不改。'],
    [
      'two files',
      { ...loading, loading: false, files: ['package.json', 'Cargo.toml'] },
      '会把 package.json、Cargo.toml 里的版本设成这个值。已经一致的文件不改。',
    ],
  ])('note while %s', (_, prompt, note) => {
    expect(versionFilesNote(prompt)).toBe(note);
  });

  const ready = { ...loading, loading: false, files: ['package.json'], version: ' 1.0.1 ' };
  it.each([
    ['a valid version', ready, false, true],
    ['while busy', ready, true, false],
    ['while loading', { ...ready, loading: true }, false, false],
    ['after a failed read', { ...ready, error: '无法读取 package.json' }, false, false],
    ['an invalid version', { ...ready, version: '1.0' }, false, false],
    ['no files, any text', { ...ready, files: [], version: 'x' }, false, true],
  ])('can run with %s', (_, prompt, busy, can) => {
    expect(canRunVersion(prompt, busy)).toBe(can);
  });

  it('sends the trimmed version only when a manifest carries one', () => {
    expect(versionToSend(ready)).toBe('1.0.1');
    expect(versionToSend({ ...ready, files: [] })).toBeNull();
  });
});
