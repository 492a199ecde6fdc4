// The Settings page's share group: the current curve's code to copy, and a friend's
// code to add. The import text and its error live as long as the page.

import { Check, Copy, Plus, Share2 } from 'lucide-react';
import { useState } from 'react';
import { tr } from '../i18n/lang';
import { Group, Row } from './SettingsGroup';
import { useAlive } from './useAlive';
import { useCopied } from './useCopied';

export const SHARE_SHOWN_CHARS = 46;
/**
 * A real code is a few hundred characters. A field holding a huge paste would be laid
 * out again at every caret blink and make the whole page sluggish; the cut text is
 * refused like any other broken code.
 */
export const IMPORT_FIELD_MAX = 2048;

export interface ShareGroupProps {
  shareText: string;
  /** Null on success, else the error text to show. */
  onImport(text: string): string | null;
}

export function ShareGroup(p: ShareGroupProps) {
  const [copied, copy] = useCopied();
  const [code, setCode] = useState('');
  const [importError, setImportError] = useState<string | null>(null);
  const alive = useAlive();

  const runImport = () => {
    const err = p.onImport(code);
    if (alive.current) setImportError(err);
  };

  return (
    <Group icon={Share2} title={tr('Поделиться пресетом', 'Share a preset')} className="share-group">
      <Row
        title={tr('Код текущей кривой', 'Code of the current curve')}
        note={<span className="mono share-code">{p.shareText.slice(0, SHARE_SHOWN_CHARS)}…</span>}
      >
        <button type="button" className="btn btn-sm share-copy" onClick={() => copy(p.shareText)}>
          {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
          {copied ? tr('Скопировано', 'Copied') : tr('Скопировать', 'Copy')}
        </button>
      </Row>
      <div className="row import-row">
        <input
          className="field import-field"
          spellCheck={false}
          maxLength={IMPORT_FIELD_MAX}
          value={code}
          placeholder={tr('Вставьте код друга, например QX1-…', "Paste a friend's code, like QX1-…")}
          aria-label={tr('Код пресета', 'Preset code')}
          onChange={(e) => {
            setCode(e.target.value);
            setImportError(null);
          }}
        />
        <button type="button" className="btn import-add" disabled={code.trim() === ''} onClick={runImport}>
          <Plus size={16} aria-hidden="true" />
          {tr('Добавить', 'Add')}
        </button>
      </div>
      {importError && <p className="setup-err import-err">{importError}</p>}
    </Group>
  );
}
