// The diagnostics view's vocabulary: the categories of the scan steps, and a title, a
// text and an action label for every check code, in both languages.

import type { LucideIcon } from 'lucide-react';
import { AppWindow, Cable, Cpu, Headphones, Monitor } from 'lucide-react';
import { tr, type TextPair } from '../i18n/lang';
import type { Finding } from './types';

export type CategoryId = 'dev' | 'mod' | 'drv' | 'app' | 'win';

export interface DiagCategory extends TextPair {
  id: CategoryId;
  icon: LucideIcon;
}

export const DIAG_CATEGORIES: readonly DiagCategory[] = [
  { id: 'dev', icon: Headphones, ru: 'Наушники и устройства', en: 'Headphones and devices' },
  { id: 'mod', icon: Cable, ru: 'Звуковой модуль', en: 'Sound module' },
  { id: 'drv', icon: Cpu, ru: 'Драйверы и эффекты', en: 'Drivers and effects' },
  { id: 'app', icon: AppWindow, ru: 'Программы', en: 'Programs' },
  { id: 'win', icon: Monitor, ru: 'Windows', en: 'Windows' },
];

/** Texts with the finding's detail in place; `action` only for codes whose fix has a button. */
interface CodeTexts {
  cat: CategoryId;
  title(d: string): string;
  text(d: string): string;
  action?: () => string;
}

const fixLabel = () => tr('Исправить', 'Fix');

const CODES: Readonly<Record<string, CodeTexts>> = {
  c01: {
    cat: 'win',
    title: () => tr('Старая версия Windows', 'Old Windows version'),
    text: (d) =>
      tr(
        `Сборка ${d}. Aurvik рассчитан на Windows 10 1809 и новее, часть функций может не работать.`,
        `Build ${d}. Aurvik needs Windows 10 1809 or newer; some parts may not work.`,
      ),
  },
  c02: {
    cat: 'win',
    title: () => tr('Устарел компонент окна (WebView2)', 'Window component (WebView2) is outdated'),
    text: (d) =>
      tr(
        `Версия ${d}. Обновите Windows или Microsoft Edge, чтобы окно работало стабильно.`,
        `Version ${d}. Update Windows or Microsoft Edge so the window stays stable.`,
      ),
  },
  c03: {
    cat: 'app',
    title: () => tr('Прошлый запуск завершился с ошибкой', 'The last run ended with an error'),
    text: () => tr('Если это повторится, напишите нам в Discord.', 'If it happens again, tell us in Discord.'),
  },
  c04: {
    cat: 'app',
    title: () => tr('Aurvik часто падает', 'Aurvik keeps crashing'),
    text: (d) =>
      tr(
        `Сбоев за сутки: ${d}. Переустановите Aurvik с официального сайта. Если не поможет, напишите нам в Discord.`,
        `${d} crashes in a day. Reinstall Aurvik from the official site. If that does not help, tell us in Discord.`,
      ),
  },
  c07: {
    cat: 'app',
    title: () => tr('Нет доступа к папке настроек', 'No access to the settings folder'),
    text: () =>
      tr(
        'Aurvik не может сохранить настройки. Возможно, папку блокирует антивирус.',
        "Aurvik can't save its settings. An antivirus may be blocking the folder.",
      ),
  },
  c08: {
    cat: 'win',
    title: () => tr('Мало места на диске', 'Low disk space'),
    text: (d) =>
      tr(
        `На системном диске свободно ${d} МБ. Windows и игры могут работать хуже.`,
        `Only ${d} MB free on the system drive. Windows and games may run worse.`,
      ),
  },
  c13: {
    cat: 'mod',
    title: () => tr('Не хватает файла звукового модуля', 'A sound module file is missing'),
    text: () =>
      tr(
        'Похоже, его удалил антивирус. Переустановите Aurvik с официального сайта.',
        'An antivirus probably removed it. Reinstall Aurvik from the official site.',
      ),
  },
  c18: {
    cat: 'app',
    title: () => tr('Автозапуск ведёт на старую копию', 'Autostart points to an old copy'),
    text: () => tr('Aurvik поправит это сам.', 'Aurvik fixes this by itself.'),
  },
  c19: {
    cat: 'win',
    title: () => tr('Включена экономия заряда', 'Battery saver is on'),
    text: () => tr('Windows может урезать производительность игр и звука.', 'Windows may slow down games and sound.'),
  },
  s42: {
    cat: 'mod',
    title: () => tr('Звуковой модуль не установлен', 'The sound module is not installed'),
    text: () =>
      tr(
        'Без него эквалайзер не меняет звук. Нажмите «Установить» и «Да» в окне Windows.',
        "Without it the equalizer can't change the sound. Press Install, then Yes in the Windows prompt.",
      ),
    action: () => tr('Установить', 'Install'),
  },
  s43: {
    cat: 'dev',
    title: () => tr('Есть наушники без эквалайзера', 'Some headphones have no equalizer'),
    text: (d) =>
      tr(
        `Устройств без модуля: ${d}. Нажмите «Подключить» и «Да» в окне Windows.`,
        `${d} device(s) without the module. Press Connect, then Yes in the Windows prompt.`,
      ),
    action: () => tr('Подключить', 'Connect'),
  },
  s45: {
    cat: 'dev',
    title: () => tr('Модуль стоит на режиме гарнитуры', 'The module is on the headset (call) mode'),
    text: () =>
      tr(
        'Из-за этого звук Windows может зависать до перезагрузки. Нажмите «Исправить» и «Да» в окне Windows.',
        'This can freeze Windows sound until a reboot. Press Fix, then Yes in the Windows prompt.',
      ),
    action: fixLabel,
  },
  s47: {
    cat: 'drv',
    title: () => tr('В Windows отключены улучшения звука', 'Sound enhancements are off in Windows'),
    text: (d) =>
      tr(
        `На этих устройствах (${d}) эквалайзер пропускается. Панель управления → Звук → устройство → Свойства → Дополнительно: включите улучшения звука.`,
        `The equalizer is skipped on ${d} device(s). Control Panel → Sound → device → Properties → Advanced: turn audio enhancements on.`,
      ),
  },
  s49: {
    cat: 'drv',
    title: (d) => tr(`Работают эффекты драйвера: ${d}`, `Driver sound effects are on: ${d}`),
    text: () =>
      tr(
        'Они меняют звук вместе с Aurvik. Если звук кажется странным, выключите их в программе драйвера.',
        "They change the sound together with Aurvik. If it sounds odd, turn them off in the driver's app.",
      ),
  },
  s50: {
    cat: 'app',
    title: (d) => tr(`Открыт другой эквалайзер: ${d}`, `Another equalizer is open: ${d}`),
    text: () =>
      tr(
        'Звук обрабатывается дважды и может искажаться. Закройте его, пока работает Aurvik.',
        'The sound is processed twice and may distort. Close it while Aurvik runs.',
      ),
  },
  s51: {
    cat: 'win',
    title: () => tr('Служба звука Windows не работает', 'Windows audio service is not running'),
    text: () =>
      tr(
        'Нажмите «Исправить»: Aurvik перезапустит её, Windows спросит разрешение.',
        'Press Fix: Aurvik restarts it, Windows asks for permission.',
      ),
    action: fixLabel,
  },
  s55: {
    cat: 'mod',
    title: () => tr('Настройки модуля изменила другая программа', "Another program changed the module's settings"),
    text: () => tr('Aurvik вернул свою кривую.', 'Aurvik put its curve back.'),
  },
  s56: {
    cat: 'mod',
    title: (d) => tr(`Другая версия звукового модуля: ${d}`, `A different sound module version: ${d}`),
    text: () =>
      tr(
        'Aurvik проверен с версией 1.4.2. Если звук ведёт себя странно, отключите модуль в Настройках и подключите заново.',
        'Aurvik is tested with 1.4.2. If the sound acts up, turn the module off in Settings and connect it again.',
      ),
  },
  s57: {
    cat: 'dev',
    title: () => tr('Модуль подключён наполовину', 'The module is only half connected'),
    text: (d) =>
      tr(
        `Устройств: ${d}. Так бывает после обновления драйвера, звук может пропадать или звучать странно. Нажмите «Исправить» и «Да» в окне Windows.`,
        `${d} device(s). This happens after a driver update; sound may drop out or sound odd. Press Fix, then Yes in the Windows prompt.`,
      ),
    action: fixLabel,
  },
  s58: {
    cat: 'dev',
    title: () => tr('Модуль стоит на виртуальном устройстве', 'The module is on a virtual device'),
    text: () =>
      tr(
        'У программ вроде голосовых модуляторов и виртуальных кабелей своя обработка, модуль там лишний и может мешать. Нажмите «Исправить», Aurvik его снимет.',
        'Voice changers and virtual cables do their own processing; the module is not needed there and can get in the way. Press Fix and Aurvik takes it off.',
      ),
    action: fixLabel,
  },
  s59: {
    cat: 'drv',
    title: (d) => tr(`Высокая частота звука: ${d} кГц`, `High sample rate: ${d} kHz`),
    text: () =>
      tr(
        'Модулю приходится работать в разы больше без слышимой разницы. Панель управления → Звук → устройство → Дополнительно: поставьте 48000 Гц.',
        'The module works several times harder with no audible gain. Control Panel → Sound → device → Advanced: choose 48000 Hz.',
      ),
  },
  s60: {
    cat: 'dev',
    title: () => tr('Одно устройство осталось без эквалайзера', 'One device was left without the equalizer'),
    text: (d) =>
      tr(
        `Устройств: ${d}. С ними модуль однажды помешал звуку, и Aurvik сразу вернул всё как было. Сами мы их больше не трогаем. Напишите нам в Discord.`,
        `${d} device(s). The module once got in the way of sound there and Aurvik put everything back at once. We no longer touch them on our own. Tell us in Discord.`,
      ),
  },
  s62: {
    cat: 'win',
    title: () => tr('Не работает служба устройств звука', 'The sound device service is not running'),
    text: () =>
      tr(
        'Без неё в Windows нет звука совсем. Нажмите «Исправить»: Aurvik запустит её, Windows спросит разрешение.',
        'Without it Windows has no sound at all. Press Fix: Aurvik starts it, Windows asks for permission.',
      ),
    action: fixLabel,
  },
  s63: {
    cat: 'mod',
    title: () => tr('Модуль удалили не до конца', 'The module was not removed completely'),
    text: (d) =>
      tr(
        `Файлов модуля нет, а на устройствах (${d}) он остался, и эффекты драйвера выключены. Нажмите «Вернуть звук», Aurvik уберёт следы. Эквалайзер потом можно поставить заново.`,
        `The module files are gone but it is still set on ${d} device(s), and the driver's effects are off. Press Restore sound and Aurvik clears it. You can install the equalizer again afterwards.`,
      ),
    action: () => tr('Вернуть звук', 'Restore sound'),
  },
  s64: {
    cat: 'dev',
    title: () => tr('Rust играет мимо эквалайзера', 'Rust plays around the equalizer'),
    text: () =>
      tr(
        'В Windows для Rust выбрано своё устройство вывода, и на нём нет модуля. Параметры → Система → Звук → Микшер громкости: для Rust поставьте «По умолчанию».',
        'Windows sends Rust to its own output device, and that device has no module. Settings → System → Sound → Volume mixer: set Rust to Default.',
      ),
  },
  s65: {
    cat: 'dev',
    title: () => tr('Модуль слетел с наушников', 'The module came off your headphones'),
    text: (d) =>
      tr(
        `Устройств: ${d}. Раньше всё работало, а теперь модуля нет. Так бывает после обновления драйвера или Windows. Нажмите «Вернуть» и «Да» в окне Windows.`,
        `${d} device(s). It all worked before, now the module is gone. This happens after a driver or Windows update. Press Restore, then Yes in the Windows prompt.`,
      ),
    action: () => tr('Вернуть', 'Restore'),
  },
  s66: {
    cat: 'mod',
    title: (d) => tr(`Звуковой модуль обновили: ${d}`, `The sound module was updated: ${d}`),
    text: () =>
      tr(
        'Версия модуля сменилась с прошлой удачной проверки. Если звук ведёт себя странно, подключите модуль заново на странице «Наушники».',
        'The module version changed since the last good check. If the sound acts up, connect the module again on the Headphones page.',
      ),
  },
  s67: {
    cat: 'drv',
    title: (d) => tr(`Незнакомые эффекты звука: ${d}`, `Unknown sound effects: ${d}`),
    text: () =>
      tr(
        'На ваших наушниках работают эффекты программы, которую мы не знаем. Если звук кажется странным, выключите их в её настройках.',
        'Effects from a program we do not know run on your headphones. If the sound seems odd, turn them off in its settings.',
      ),
  },
};

/** Every code the view has texts for. */
export const KNOWN_CODES: readonly string[] = Object.keys(CODES);

function own(code: string): CodeTexts | undefined {
  return Object.prototype.hasOwnProperty.call(CODES, code) ? CODES[code] : undefined;
}

export const CATEGORY_BY_CODE: Readonly<Record<string, CategoryId>> = Object.fromEntries(
  Object.entries(CODES).map(([code, t]) => [code, t.cat]),
);

export function categoryOf(code: string): CategoryId {
  return own(code)?.cat ?? 'win';
}

export interface FindingText {
  title: string;
  text: string;
  action: string | null;
}

export function findingText(f: Pick<Finding, 'id' | 'detail'>): FindingText {
  const t = own(f.id);
  if (!t) return { title: f.id, text: '', action: null };
  const d = f.detail ?? '';
  return { title: t.title(d), text: t.text(d), action: t.action ? t.action() : null };
}

/** The button a finding offers: its fix must be set and its code must have a label. */
export function actionOf(f: Finding): string | null {
  return f.fix ? findingText(f).action : null;
}
