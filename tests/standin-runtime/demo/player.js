// The demonstration player page's script, built on the page kit: what the
// program gives the page, the now-playing title, and the station's staged
// updates from its release manifest.
import { detectPlayer, deviceRecord, nowPlaying, startRollout } from 'kambrul-kit';

/** @param {string} id */
function element(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no #${id}`);
  return found;
}

const record = element('record');
/** @param {string} name @param {unknown} value */
function line(name, value) {
  const dt = document.createElement('dt');
  const dd = document.createElement('dd');
  dt.textContent = name;
  dd.textContent = String(value);
  record.append(dt, dd);
}

const player = detectPlayer();
if (!player.inside) {
  line('KAMBRULApp', 'ausente: esta página não foi aberta pelo programa');
} else {
  line('plataforma', player.platform);
  line('versão', player.version);
  line('edição', player.edition === 'development' ? 'desenvolvimento' : 'produção');
  deviceRecord().then(
    (info) => Object.entries(info).forEach(([key, value]) => line(key, value)),
    (error) => line('registro', `indisponível: ${error.message}`),
  );
}

// A tone started without a gesture, as the station's stream would be.
const context = new AudioContext();
/** @type {OscillatorNode | null} */
let tone = null;
function startTone() {
  tone = context.createOscillator();
  const gain = context.createGain();
  gain.gain.value = 0.05;
  tone.frequency.value = 440;
  tone.connect(gain).connect(context.destination);
  tone.start();
}
startTone();
const toggle = element('toggle');
toggle.addEventListener('click', () => {
  if (tone) {
    tone.stop();
    tone = null;
    toggle.textContent = 'Tocar o tom';
  } else {
    startTone();
    toggle.textContent = 'Parar o tom';
  }
});

// The song's title goes to the window caption and the media session.
const songs = ['Tom de 440 Hz', 'Samba de demonstração', 'Forró de teste'];
let song = 0;
function announce() {
  element('playing').textContent = songs[song];
  if (player.inside) nowPlaying(songs[song]).catch((error) => console.warn('título recusado:', error.message));
}
element('next').addEventListener('click', () => {
  song = (song + 1) % songs.length;
  announce();
});
announce();

// Updates as the station rolls them out: the manifest beside the builds.
const updateLine = element('update');
/** @param {number} time */
const when = (time) => new Date(time).toLocaleString('pt-BR');
/** @type {Record<string, string>} */
const reasons = {
  'up-to-date': 'em dia',
  'not-newer': 'em dia (a publicada não é mais nova)',
  paused: 'distribuição pausada pela rádio',
  'refused-before': 'recusada antes; espera uma versão nova',
  'other-edition': 'publicada para a outra edição',
  'not-in-player': 'só dentro do programa',
};
// The update just installed stays on show beside what comes after it.
let arrived = '';
/** @param {string} text */
const show = (text) => { updateLine.textContent = arrived + text; };
startRollout({
  manifestUrl: '/atualizacoes/manifest.json',
  onStatus(status) {
    switch (status.state) {
      case 'checking': show('verificando…'); break;
      case 'waiting': show(`versão ${status.version} a partir de ${when(status.at)}`); break;
      case 'updating': show(`baixando a versão ${status.version}…`); break;
      case 'updated': arrived = `atualizado de ${status.from} para ${status.version}; `; show(''); break;
      case 'refused': show(`versão ${status.version} recusada: ${status.reason}`); break;
      case 'failed': show(`versão ${status.version} não baixou: ${status.reason}; tenta de novo mais tarde`); break;
      case 'invalid': show(`nenhuma atualização (${status.reason})`); break;
      case 'none': show(reasons[status.reason] ?? status.reason); break;
    }
  },
});
