-- A small sample database for the demo export.
CREATE TABLE clientes (
    codigo            INT PRIMARY KEY,
    nome_do_cliente   VARCHAR(40) NOT NULL,
    nome_do_cliente_fantasia VARCHAR(40),
    cidade            CHAR(20),
    nascimento        DATE,
    ativo             TINYINT(1),
    limite_credito    DECIMAL(12,2),
    observacoes       TEXT
);
INSERT INTO clientes VALUES
 (1, 'Ana Souza', 'Padaria da Ana', 'Recife', '1985-03-14', 1, 15000.00,
  'Cliente desde 2010. Prefere entrega pela manhã; pagamento sempre em dia. Observação longa o bastante para ir ao arquivo de memo.'),
 (2, 'Bruno Lima', NULL, 'Curitiba', '1990-11-02', 0, 250.50, NULL),
 (3, 'Carla Dias', 'Dias & Filhos', 'São Paulo', NULL, 1, -80.75, 'Conta em revisão');

CREATE TABLE Pedidos (
    numero      BIGINT PRIMARY KEY,
    cliente     INT,
    emitido_em  DATETIME,
    hora_corte  TIME,
    quantidade  SMALLINT,
    itens       MEDIUMINT,
    peso_kg     DOUBLE,
    desconto    FLOAT(6,2),
    total       DECIMAL(14,2),
    situacao    ENUM('aberto','pago','cancelado'),
    ano_fiscal  YEAR,
    flags       BIT(8),
    atualizado  TIMESTAMP NULL,
    nota        LONGTEXT
);
INSERT INTO Pedidos VALUES
 (1001, 1, '2026-12-01 09:30:00', '18:00:00', 3, 12, 2.5, 5.00, 199.90, 'pago', 2026, b'00000101', '2026-12-01 10:00:00', 'Entregar no balcão'),
 (1002, 3, '2026-12-02 14:05:10', '18:00:00', 1, 1, 0.125, 0.00, 49.00, 'aberto', 2026, b'00000000', NULL, REPEAT('Texto longo do pedido. ', 40));

CREATE TABLE produtos_sem_estoque (codigo INT, descricao VARCHAR(60));

-- A table named like the repair's work file.
CREATE TABLE temp (id INT, valor_unitario_bruto DECIMAL(8,2), valor_unitario_liquido DECIMAL(8,2));
INSERT INTO temp VALUES (1, 10.00, 9.50), (2, 20.00, 18.00);
